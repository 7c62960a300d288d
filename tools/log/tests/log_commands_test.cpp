// brevant-log's listings over a folder of charge logs: the JSON is what the
// sidecars say, the filters pick the right charges, a rebuilt logbook lists
// the same bytes, and reindexing tells what it did.

#include "charge_records.h"
#include "log_tool_fixture.h"
#include "store/log_settings.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>

namespace brevant {
namespace {

using Json = nlohmann::json;
using testing::LoggedFigures;
using testing::runInProcess;
using testing::runProgram;
using testing::writeLog;

// Each test has a temporary folder of its own, with the logs, the settings and the data home below
// it. `folder_` is declared before `charges_`, which is made from it.
class LogCommands : public ::testing::Test {
  protected:
    // Ten days of charges: two cells, a charge without one, two ports, one
    // cut short, one without a resistance, one topped up after completing.
    void writeLogs() {
        // Fields left out take the defaults of LoggedFigures, which the tests below expect to be
        // cell A17 on COM3. An empty cellId makes the charge without a cell.
        const LoggedFigures figures[] = {
            {.day = 1, .capacityMah = 2010.25, .energyWh = 7.43},
            {.day = 2, .capacityMah = 1995.5, .energyWh = 7.38, .irOhm = 0.0523},
            {.day = 3, .port = "COM4", .cellId = "B2", .capacityMah = 1200, .energyWh = 4.4},
            {.day = 4, .capacityMah = 2002, .energyWh = 7.41, .irOhm = std::nullopt},
            {.day = 5, .cellId = "", .capacityMah = 800, .energyWh = 3.0},
            {.day = 6, .capacityMah = 1100, .energyWh = 4.1, .completed = false},
            {.day = 7, .port = "COM4", .cellId = "B2", .capacityMah = 1190, .energyWh = 4.35},
            {.day = 8, .capacityMah = 2005, .energyWh = 7.42, .topUpMah = 35.5},
            {.day = 9, .capacityMah = 1998, .energyWh = 7.40},
            {.day = 10, .capacityMah = 1700, .energyWh = 6.3},
        };
        for (const LoggedFigures& f : figures) {
            // Kept in the order of the days, so logs_[n] is the log of day n + 1.
            logs_.push_back(writeLog(charges_, f));
        }
    }

    testing::LogRun run(const std::vector<std::string>& arguments, bool terminal = false) {
        return runInProcess(folder_, arguments, terminal);
    }

    // The file names in the order listed, so that a comparison checks the sorting along with the
    // choice.
    std::vector<std::string> logNames(const std::string& json) {
        std::vector<std::string> names;
        for (const Json& charge : Json::parse(json)) {
            names.push_back(
                std::filesystem::path(charge["log"].get<std::string>()).filename().string());
        }
        return names;
    }

    testing::TempFolder folder_;
    std::filesystem::path charges_ = folder_ / "charges";
    std::vector<std::filesystem::path> logs_;
};

// Both branches are made Json, as the conditional operator needs one common type.
template <typename T> Json orNull(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

TEST_F(LogCommands, TheJsonOfEveryChargeIsWhatItsSidecarSummed) {
    writeLogs();
    // The listings come from the logbook, so the logs must be indexed first.
    ASSERT_EQ(run({"reindex", charges_.string()}).status, 0);
    const testing::LogRun listed = run({"charges", "--format", "json"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    const Json charges = Json::parse(listed.out);
    ASSERT_EQ(charges.size(), logs_.size());
    // Sorts after every digit, so the first charge passes the newest-first check.
    std::string previousStart = "~";
    for (const Json& charge : charges) {
        const std::filesystem::path log = charge["log"].get<std::string>();
        SCOPED_TRACE(log.string());
        EXPECT_NE(std::find(logs_.begin(), logs_.end(), log), logs_.end());
        // The expected values are read back from the sidecar instead of the table above, so the
        // test follows each figure from the file through the logbook to the JSON.
        const ChargeSidecar sidecar = readSidecar(sidecarPathOf(log));
        const ChargeSummary& summary = *sidecar.summary;
        const bool completed = summary.atCompletion.has_value();
        // A completed charge is listed with its figures at completion, and the final ones, top-up
        // included, have keys of their own. For a charge cut short, both pairs hold the same sums.
        EXPECT_EQ(charge["capacity_mAh"],
                  completed ? summary.atCompletion->capacityMah : summary.capacityMah);
        EXPECT_EQ(charge["energy_Wh"],
                  completed ? summary.atCompletion->energyWh : summary.energyWh);
        EXPECT_EQ(charge["final_capacity_mAh"], summary.capacityMah);
        EXPECT_EQ(charge["final_energy_Wh"], summary.energyWh);
        EXPECT_EQ(charge["ir_ohm"], summary.internalResistance
                                        ? Json(summary.internalResistance->resistance)
                                        : Json(nullptr));
        EXPECT_EQ(charge["rows"], summary.rows);
        EXPECT_EQ(charge["duration_s"], summary.durationSeconds);
        EXPECT_EQ(charge["start_voltage_V"], orNull(summary.startVoltage));
        EXPECT_EQ(charge["completed"], completed);
        EXPECT_EQ(charge["end"], completed ? "completed" : "interrupted");
        EXPECT_EQ(charge["cell"], sidecar.cell ? Json(sidecar.cell->id) : Json(nullptr));
        EXPECT_EQ(charge["port"], sidecar.portLabel);
        EXPECT_EQ(charge["host"], "bench-pc");
        // Newest first.
        EXPECT_LT(charge["start"].get<std::string>(), previousStart);
        previousStart = charge["start"].get<std::string>();
    }
    // The CSV has the same records under the same keys.
    const testing::LogRun csv = run({"charges", "--format", "csv"});
    // The header and ten charges; no note here adds a line break of its own.
    EXPECT_EQ(std::count(csv.out.begin(), csv.out.end(), '\n'), 11);
    EXPECT_TRUE(csv.out.starts_with(logtool::csvHeader(logtool::kChargeKeys) + "\n"));
    // The charge of day 8: 2005 mAh at completion and 2005 + 35.5 = 2040.5 in the end, with the
    // energy the same in both.
    EXPECT_NE(csv.out.find(",2005,7.42,2040.5,7.42,"), std::string::npos) << csv.out;
}

TEST_F(LogCommands, FiltersPickTheChargesOfACellAPortOrSinceADay) {
    writeLogs();
    ASSERT_EQ(run({"reindex", charges_.string()}).status, 0);
    // Gives the file name of the log for a day and a port: day 7 on COM4 is
    // "2026-12-07T08-00-00_COM4.bdf.csv". The name has 32 characters, so the buffer has room to
    // spare.
    const auto name = [](int day, const char* port) {
        char text[48];
        std::snprintf(text, sizeof text, "2026-12-%02dT08-00-00_%s.bdf.csv", day, port);
        return std::string(text);
    };
    // The expected names are newest first. The day given to --since is itself included, and
    // several filters must all hold: A17 since day 6 leaves out day 7, which is B2's, but keeps
    // the interrupted charge of day 6.
    const struct {
        std::vector<std::string> filter;
        std::vector<std::string> logs;
    } cases[] = {
        {{"--cell", "B2"}, {name(7, "COM4"), name(3, "COM4")}},
        {{"--port", "COM4"}, {name(7, "COM4"), name(3, "COM4")}},
        {{"--since", "2026-12-09"}, {name(10, "COM3"), name(9, "COM3")}},
        {{"--cell", "A17", "--since", "2026-12-06"},
         {name(10, "COM3"), name(9, "COM3"), name(8, "COM3"), name(6, "COM3")}},
        {{"--cell", "nobody"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter[0] + " " + c.filter[1]);
        std::vector<std::string> arguments{"charges", "--format", "json"};
        arguments.insert(arguments.end(), c.filter.begin(), c.filter.end());
        const testing::LogRun listed = run(arguments);
        ASSERT_EQ(listed.status, 0) << listed.err;
        EXPECT_EQ(logNames(listed.out), c.logs);
    }
    // No match is still a valid document, an empty array, and not an empty output.
    EXPECT_EQ(run({"charges", "--format", "json", "--cell", "nobody"}).out, "[]\n");
}

TEST_F(LogCommands, ARebuiltLogbookListsTheSameBytes) {
    writeLogs();
    // The eleventh log, which only has a CSV. The temporary stream is closed at the end of the
    // statement, so the file is complete before the program runs.
    std::ofstream(charges_ / "2026-12-11T08-00-00_COM3.bdf.csv") << "a log without its sidecar\n";
    // The programs themselves, on the logbook of the folder's home.
    ASSERT_EQ(runProgram(folder_, {"reindex", charges_.string()}).status, 0);
    // The edits go to day 3 and to day 5, the charge that had no cell. They must reach the
    // sidecars, or the rebuild below would lose them.
    ASSERT_EQ(runProgram(folder_, {"note", logs_[2].string(), "new contacts"}).status, 0);
    ASSERT_EQ(runProgram(folder_, {"set-cell", logs_[4].string(), "C9"}).status, 0);
    const testing::LogRun before = runProgram(folder_, {"charges", "--format", "json"});
    ASSERT_EQ(before.status, 0) << before.err;
    ASSERT_EQ(Json::parse(before.out).size(), 11u);

    const std::filesystem::path logbook = folder_.dataHome() / "Brevant" / "logbook.sqlite";
    // SQLite keeps recent changes in the -wal file and its index in -shm; all three must go, so
    // that nothing of the old logbook is left. Removing a file that does not exist is no error.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        std::filesystem::remove(logbook.string() + suffix);
    }
    const testing::LogRun rebuilt = runProgram(folder_, {"reindex", charges_.string()});
    EXPECT_EQ(rebuilt.status, 0) << rebuilt.err;
    // The log without a sidecar is counted twice, as added and as unreadable, and the status stays
    // 0.
    EXPECT_EQ(rebuilt.out, "11 logs: 11 added, 0 updated, 0 unchanged, 1 unreadable, 0 missing\n");
    // Not a terminal: no progress.
    EXPECT_EQ(rebuilt.err, "");
    const testing::LogRun after = runProgram(folder_, {"charges", "--format", "json"});
    EXPECT_EQ(after.out, before.out);
    // Equal outputs could both lack the edits, so their presence is checked as well.
    EXPECT_NE(after.out.find("\"note\":\"new contacts\""), std::string::npos);
    EXPECT_NE(after.out.find("\"cell\":\"C9\""), std::string::npos);
}

TEST_F(LogCommands, ReindexTellsItsCountsAndItsProgressOnATerminalOnly) {
    writeLogs();
    // The last argument makes the run take its error stream for a terminal.
    const testing::LogRun first = run({"reindex", charges_.string()}, true);
    EXPECT_EQ(first.out, "10 logs: 10 added, 0 updated, 0 unchanged, 0 unreadable, 0 missing\n");
    // The carriage return lets a later count overwrite an earlier one on the same line; the line
    // break comes after the last.
    EXPECT_EQ(first.err, "\rIndexing 10/10\n");

    // One log is removed, with its sidecar left behind, and another has its sidecar replaced by an
    // empty one.
    std::filesystem::remove(logs_[0]);
    writeSidecarAtomically(sidecarPathOf(logs_[1]), ChargeSidecar{});
    // Moves the time ahead, so that it surely differs from the one the first run saw, even on a
    // file system with coarse timestamps.
    std::filesystem::last_write_time(sidecarPathOf(logs_[1]),
                                     std::filesystem::file_time_type::clock::now() +
                                         std::chrono::seconds(5));
    const testing::LogRun second = run({"reindex", charges_.string()});
    // The total counts the logs found: 1 updated and 8 unchanged make 9. The missing one is told
    // apart from them.
    EXPECT_EQ(second.out, "9 logs: 0 added, 1 updated, 8 unchanged, 0 unreadable, 1 missing\n");
    EXPECT_EQ(second.err, "");
}

TEST_F(LogCommands, ReindexWithoutAFolderTakesTheSettingsFolderElseTheChargesFolder) {
    // This is the folder taken when neither the command line nor the settings name one.
    writeLog(folder_.dataHome() / "Brevant" / "charges", {.day = 1});
    const std::filesystem::path elsewhere = folder_ / "lab";
    writeLog(elsewhere, {.day = 2});
    writeLog(elsewhere, {.day = 3});
    EXPECT_EQ(run({"reindex"}).out,
              "1 logs: 1 added, 0 updated, 0 unchanged, 0 unreadable, 0 missing\n");
    writeLogSettings(folder_.settingsFile(), {true, elsewhere});
    // The log indexed from the default folder is neither among these two nor told as missing.
    EXPECT_EQ(run({"reindex"}).out,
              "2 logs: 2 added, 0 updated, 0 unchanged, 0 unreadable, 0 missing\n");

    const testing::LogRun missing = run({"reindex", (folder_ / "nowhere").string()});
    // A folder that does not exist is a failure with status 1; status 2 is for wrong arguments.
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err,
              "brevant-log: Cannot index " + (folder_ / "nowhere").string() + ": no such folder\n");
}

TEST_F(LogCommands, ACellsTrendIsOldestFirstWithItsShareAndItsOutliers) {
    writeLogs();
    ASSERT_EQ(run({"reindex", charges_.string()}).status, 0);
    const testing::LogRun trend = run({"trend", "A17", "--format", "json"});
    ASSERT_EQ(trend.status, 0) << trend.err;
    const Json entries = Json::parse(trend.out);
    std::vector<std::string> days;
    std::map<std::string, Json> byDay;
    for (const Json& entry : entries) {
        // The day of the month: the two characters after "2026-12-".
        const std::string day = entry["start"].get<std::string>().substr(8, 2);
        days.push_back(day);
        byDay[day] = entry;
    }
    // Days 3 and 7 are B2's and day 5 has no cell. The charge of day 6, though cut short, is
    // listed.
    EXPECT_EQ(days, (std::vector<std::string>{"01", "02", "04", "06", "08", "09", "10"}));
    // No rated capacity: the median of the first five completed charges.
    EXPECT_EQ(byDay["02"]["capacity_percent"], 1995.5 / 2002 * 100.0);
    // The sixth completed charge, far below the five before it.
    EXPECT_EQ(byDay["10"]["outliers"], Json::parse(R"(["capacity_mAh", "energy_Wh"])"));
    EXPECT_EQ(byDay["09"]["outliers"], Json::array());
    // The charge cut short is neither fenced nor in the others' fences.
    EXPECT_EQ(byDay["06"]["outliers"], Json::array());

    const testing::LogRun table = run({"trend", "A17"});
    EXPECT_NE(table.out.find("capacity_mAh energy_Wh\n"), std::string::npos) << table.out;
    // The header and A17's seven charges.
    EXPECT_EQ(std::count(table.out.begin(), table.out.end(), '\n'), 8);
}

TEST_F(LogCommands, CellsAreListedWithTheirChargesAndLastStart) {
    writeLogs();
    ASSERT_EQ(run({"reindex", charges_.string()}).status, 0);
    const Json cells = Json::parse(run({"cells", "--format", "json"}).out);
    // The charge without a cell adds no entry here.
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_EQ(cells[0]["id"], "A17");
    // Counts the charge cut short and the outlier as well.
    EXPECT_EQ(cells[0]["charges"], 7);
    EXPECT_EQ(cells[0]["last_start"].get<std::string>().substr(0, 10), "2026-12-10");
    EXPECT_EQ(cells[1]["id"], "B2");
    EXPECT_EQ(cells[1]["charges"], 2);
    EXPECT_TRUE(cells[1]["rated_capacity_mAh"].is_null());
}

TEST_F(LogCommands, ABrokenLogbookIsMovedAsideAndToldOnce) {
    // Not a SQLite database: such a file would begin with SQLite's own header text.
    testing::writeFile(folder_.dataHome() / "Brevant" / "logbook.sqlite", std::string(4096, 'x'));
    const testing::LogRun listed = run({"charges"});
    // A damaged logbook does not fail the command, which goes on with the new, empty one.
    EXPECT_EQ(listed.status, 0);
    EXPECT_TRUE(listed.err.starts_with("brevant-log: The logbook ")) << listed.err;
    EXPECT_NE(listed.err.find("a new one made\n"), std::string::npos) << listed.err;
    EXPECT_EQ(std::count(listed.err.begin(), listed.err.end(), '\n'), 1);
    // The new logbook is in place by now, so the second run has nothing to tell.
    EXPECT_EQ(run({"charges"}).err, "");

    // A logbook named on the command line is not given its missing folders; the command fails and
    // names the path.
    const std::filesystem::path nowhere = folder_ / "no" / "such" / "folder" / "logbook.sqlite";
    const testing::LogRun refused = run({"cells", "--logbook", nowhere.string()});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find(nowhere.string()), std::string::npos) << refused.err;
}

} // namespace
} // namespace brevant
