#pragma once
// A logbook of synthetic charges for the Logbook window's tests, and the
// program's side of the window: actions that record what they were asked
// and change the logbook as the program would.

#include "common/errors.h"
#include "gui/logbook_actions.h"
#include "gui/logbook_model.h"
#include "gui/logbook_window.h"
#include "logbook/charge_pages.h"
#include "logbook/logbook_file.h"
#include "testing/manual_time.h"
#include "testing/temp_folder.h"

#include <QListWidget>
#include <QTest>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace brevant::testing {

inline constexpr std::int64_t kFirstStartUnixS = 1'780'000'000; // 2026-05-28
inline constexpr std::int64_t kHourS = 3600;

// Charges three hours apart, newest last: cells C0 to C4 and none, four
// ports, now and then one cut short, one whose sidecar could not be read,
// a note, a figure left out, and a few that lost a third of their capacity.
inline IndexedCharge syntheticCharge(int n) {
    IndexedCharge charge;
    charge.uuid = "charge-" + std::to_string(n);
    char name[48];
    std::snprintf(name, sizeof name, "/logs/charge-%06d.bdf.csv", n);
    charge.log = name;
    charge.startUnixS = kFirstStartUnixS + n * 3 * kHourS;
    charge.startTime = localStartAt(charge.startUnixS).text;
    charge.port = "COM" + std::to_string(1 + n % 4);
    charge.host = "bench-pc";
    if (n % 6 != 5) {
        charge.cell = CellInfo{"C" + std::to_string(n % 6), {}, {}, {}, {}};
    }
    if (n % 10 == 3) {
        charge.note = "contacts cleaned\nsecond line";
    }
    if (n % 50 == 17) {
        charge.endText = "unreadable";
        charge.problem = "Not a charge log sidecar: syntax error at line 1";
        return charge;
    }
    charge.completed = n % 9 != 4;
    charge.endText = charge.completed ? "completed" : "interrupted";
    charge.startVoltageV = 3.60;
    charge.capacityMah = (n % 37 == 30 ? 1300.0 : 2000.0) + (n * 7) % 30;
    charge.energyWh = 7.40 + 0.01 * (n % 5);
    if (n % 13 != 12) {
        charge.irOhm = 0.050 + 0.001 * (n % 3);
    }
    charge.durationS = 3600.0 + (n * 53) % 120;
    charge.rapidS = 3000.0 + (n * 31) % 60;
    if (charge.completed) {
        charge.completionDurationS = *charge.durationS - 60;
    }
    return charge;
}

inline std::vector<IndexedCharge> syntheticCharges(int count) {
    std::vector<IndexedCharge> charges;
    for (int n = 0; n < count; ++n) {
        charges.push_back(syntheticCharge(n));
    }
    return charges;
}

// Copies of every row, each copy `spanS` later and its logs in a folder of
// its own: a hundred thousand rows in a fraction of a second, where
// Logbook::put, which prepares its statements for each row, takes seconds.
inline void copyCharges(Logbook& logbook, int copies, std::int64_t spanS) {
    logbook.database().writeTransaction([&] {
        logbook.database()
            .prepare("WITH RECURSIVE copy(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM copy"
                     " WHERE i < ?1)"
                     " INSERT INTO charges SELECT c.uuid || '-' || copy.i,"
                     " replace(c.log_path, '/logs/', '/logs/' || copy.i || '/'), c.cell_id,"
                     " c.start_time, c.start_unix_s + copy.i * ?2, c.port, c.host,"
                     " c.duration_s, c.completion_duration_s, c.rows, c.capacity_mah,"
                     " c.energy_wh, c.final_capacity_mah, c.final_energy_wh, c.ir_ohm,"
                     " c.start_voltage_v, c.cv_start_s, c.rapid_s, c.frame_errors,"
                     " c.end_text, c.completed, c.note, c.sidecar_mtime_ns, c.problem,"
                     " c.missing FROM charges c, copy")
            .bindAll(copies, spanS)
            .run();
    });
}

// What the program does, recorded; the cell and note reach the row as
// charge_edits would put them there, a trashed log's row is dropped.
class RecordingActions : public LogbookActions {
  public:
    explicit RecordingActions(Logbook& logbook) : logbook_(logbook) {}

    void open(const std::filesystem::path& csv, LinkRule links) override {
        opened.push_back(csv);
        openedLinks.push_back(links);
    }
    void setCell(const std::filesystem::path& csv, const std::optional<CellInfo>& cell) override {
        cells.emplace_back(csv, cell);
        if (std::optional<IndexedCharge> charge = logbook_.chargeAt(csv)) {
            charge->cell = cell;
            logbook_.put(*charge);
        }
    }
    void setNote(const std::filesystem::path& csv, const std::string& note) override {
        notes.emplace_back(csv, note);
        if (failNote) {
            throw BrevantError("The note cannot be written: the disk is full");
        }
        if (std::optional<IndexedCharge> charge = logbook_.chargeAt(csv)) {
            charge->note = note;
            logbook_.put(*charge);
        }
    }
    void moveToTrash(const std::filesystem::path& csv) override {
        trashed.push_back(csv);
        dropCharge(logbook_, csv);
    }
    std::vector<std::filesystem::path> logFolders() override { return folders; }

    std::vector<std::filesystem::path> opened;
    std::vector<LinkRule> openedLinks;
    std::vector<std::pair<std::filesystem::path, std::optional<CellInfo>>> cells;
    std::vector<std::pair<std::filesystem::path, std::string>> notes;
    std::vector<std::filesystem::path> trashed;
    std::vector<std::filesystem::path> folders;
    bool failNote = false;

  private:
    Logbook& logbook_;
};

// A logbook file of its own with `count` synthetic charges, the program's
// actions and the window over them.
class LogbookWindowFixture {
  public:
    explicit LogbookWindowFixture(int count)
        : logbook(openLogbook(folder / "logbook.sqlite", time).database), actions(logbook) {
        logbook.put(syntheticCharges(count));
    }

    // The window, made on the first call: a test may add rows before.
    LogbookWindow& window() {
        if (!window_) {
            window_ = std::make_unique<LogbookWindow>(logbook, actions);
        }
        return *window_;
    }
    void closeWindow() { window_.reset(); }

    // The logs of the table's rows, top to bottom.
    std::vector<std::string> listedLogs() {
        std::vector<std::string> logs;
        LogbookModel& model = *window().model;
        for (int row = 0; row < model.rowCount(); ++row) {
            logs.push_back(
                model.index(row, 0).data(LogbookModel::LogRole).toString().toStdString());
        }
        return logs;
    }

    TempFolder folder;
    ManualTime time;
    Logbook logbook;
    RecordingActions actions;

  private:
    std::unique_ptr<LogbookWindow> window_;
};

} // namespace brevant::testing
