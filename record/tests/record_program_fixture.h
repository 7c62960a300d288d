#pragma once
// brevant-record as a child process (record_in_child) beside simulated
// chargers, with the machine's folders, the settings and the logs in a
// temporary folder; its standard output read back as event lines.

#include "chargelog/log_naming.h"
#include "chargelog/log_reader.h"
#include "chargelog/sidecar.h"
#include "record/event_text.h"
#include "runtime_dir_set.h"
#include "seriallink/port_table.h"
#include "store/log_settings.h"
#include "store/parameter_store.h"
#include "store/registry_port_store.h"
#include "testing/charger_frames.h"
#include "testing/charger_sim_process.h"
#include "testing/child_process.h"
#include "testing/ctest_path.h"
#include "testing/event_loop.h"
#include "testing/fake_charger.h"
#include "testing/temp_folder.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace brevant::record {
namespace testing_support {

namespace fs = std::filesystem;
using testing::chargeFrame;
using testing::readFile;
using testing::RuntimeDirSet;
using testing::TempFolder;
using testing::waitFor;

using testing::ChildProcess;

inline std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The text of each line after its time stamp: "COM3 charge started: ...".
// A line without a proper stamp is kept whole, and fails any comparison.
inline std::vector<std::string> eventsOf(const std::string& output) {
    static const std::regex stamp(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d (.*)$)");
    std::vector<std::string> events;
    for (const std::string& line : linesOf(output)) {
        std::smatch m;
        events.push_back(std::regex_match(line, m, stamp) ? m[1].str() : "no stamp: " + line);
    }
    return events;
}

inline std::size_t countStartingWith(const std::vector<std::string>& events,
                                     const std::string& start) {
    return static_cast<std::size_t>(
        std::count_if(events.begin(), events.end(),
                      [&](const std::string& e) { return e.rfind(start, 0) == 0; }));
}

inline std::size_t rowsIn(const fs::path& csv) {
    try {
        return readChargeLog(csv).rows.size();
    } catch (const ChargeLogError&) {
        return 0;
    }
}

// The one CSV in `folder`; empty while there is none.
inline fs::path onlyLogIn(const fs::path& folder) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (entry.path().string().ends_with(".bdf.csv")) {
            return entry.path();
        }
    }
    return {};
}

inline fs::path sidecarOf(const fs::path& csv) {
    return fs::path(csv).replace_extension("").replace_extension(".json");
}

class RecordProgram : public ::testing::Test {
  protected:
    RecordProgram() {
        testing::ensureCoreApplication();
        fs::create_directories(root / "dev");
        fs::create_directories(root / "lock");
        fs::create_directories(folder / "run");
    }

    // The simulated charger on `port`, once it has pinned its link there.
    std::unique_ptr<testing::ChargerSimProcess> charger(int port,
                                                        std::vector<std::string> more = {}) {
        std::vector<std::string> args{"--port", std::to_string(port), "--rate", "20",
                                      "--seed", std::to_string(port)};
        args.insert(args.end(), more.begin(), more.end());
        const std::string name = "sim" + std::to_string(port);
        auto sim = std::make_unique<testing::ChargerSimProcess>(args, folder / (name + ".out"),
                                                                folder / (name + ".err"));
        EXPECT_TRUE(sim->started());
        EXPECT_TRUE(waitFor([&] {
            return PortTable::namesOneBoard(table.devicePath(port).value_or(""));
        })) << readFile(folder / (name + ".err"));
        return sim;
    }

    std::unique_ptr<ChildProcess> recorder(std::vector<std::string> args) {
        args.insert(args.begin(), root.string());
        auto child = std::make_unique<ChildProcess>(testing::ctestPath("RECORD_IN_CHILD_PATH"),
                                                    args, output, errors);
        EXPECT_TRUE(child->started());
        return child;
    }

    std::vector<std::string> events() const { return eventsOf(readFile(output)); }

    bool said(const std::string& start) const { return countStartingWith(events(), start) > 0; }

    // The log a "charge started" line of `label` names.
    fs::path logOf(const std::string& label) const {
        const std::string start = label + " charge started: ";
        for (const std::string& e : events()) {
            if (e.rfind(start, 0) == 0) {
                return e.substr(start.size());
            }
        }
        return {};
    }

    // Every log the "charge started" lines of `label` name, in order.
    std::vector<fs::path> logsOf(const std::string& label) const {
        const std::string start = label + " charge started: ";
        std::vector<fs::path> found;
        for (const std::string& e : events()) {
            if (e.rfind(start, 0) == 0) {
                found.emplace_back(e.substr(start.size()));
            }
        }
        return found;
    }

    // The port's charge is being logged and holds `rows` rows at least.
    bool logged(const std::string& label, std::size_t rows) const {
        const fs::path csv = logOf(label);
        return !csv.empty() && rowsIn(csv) >= rows;
    }

    // The sidecar's summary, which SIGTERM must have written, and the line
    // that told it.
    void expectEndedByProgramExit(const std::string& label) const {
        const fs::path csv = logOf(label);
        ASSERT_FALSE(csv.empty()) << label;
        const ChargeSidecar sidecar = readSidecar(sidecarOf(csv));
        ASSERT_TRUE(sidecar.summary.has_value()) << label;
        EXPECT_EQ(sidecar.summary->end.kind, ChargeEndKind::ProgramExit) << label;
        EXPECT_EQ(static_cast<std::size_t>(sidecar.summary->rows), rowsIn(csv)) << label;
        EXPECT_EQ(countStartingWith(events(), label + " " + chargeEndedText(*sidecar.summary)), 1u)
            << label << " told another summary:\n"
            << readFile(output);
    }

    TempFolder folder; // also the settings' home, the simulators' too
    RuntimeDirSet runtimeDir{folder / "run"};
    fs::path root = folder / "machine";
    fs::path logs = folder / "logs";
    fs::path output = folder / "record.out";
    fs::path errors = folder / "record.err";
    RegistryPortStore store{folder.settingsFile()};
    PortTable table{store, DeviceFolders::under(root)};
};

} // namespace testing_support
} // namespace brevant::record
