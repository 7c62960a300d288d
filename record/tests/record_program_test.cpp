// brevant-record as a child process, recording simulated chargers on their
// pseudo-terminals: the charges go into the logs, each event is one line on
// standard output, SIGTERM ends the charges with their summaries, a port
// that cannot be opened leaves the others recording, and a charger that is
// unplugged and back goes on in the same log.

#include "chargelog/log_naming.h"
#include "chargelog/log_reader.h"
#include "chargelog/sidecar.h"
#include "record/event_text.h"
#include "runtime_dir_set.h"
#include "seriallink/port_table.h"
#include "store/log_settings.h"
#include "store/parameter_store.h"
#include "store/registry_port_store.h"
#include "testing/charger_sim_process.h"
#include "testing/event_loop.h"
#include "testing/fake_charger.h"
#include "testing/temp_folder.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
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
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::RuntimeDirSet;
using testing::TempFolder;
using testing::waitFor;

// A program in a process of its own, its output and errors in files; killed
// at the end of the test if it still runs.
class ChildProcess {
  public:
    ChildProcess(const std::string& program, std::vector<std::string> args, const fs::path& output,
                 const fs::path& errors) {
        args.insert(args.begin(), program);
        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                           O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(),
                                           O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
        }
        ::posix_spawn_file_actions_destroy(&actions);
    }
    ~ChildProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            reap(0);
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }

    // Sends `signal` and returns the exit status.
    int stop(int signal = SIGTERM) {
        ::kill(pid_, signal);
        return exitStatus();
    }

    // The exit status of a run that ends by itself; -1 for one that has not
    // ended within the hang guard (it is killed).
    int exitStatus() {
        if (!waitFor([&] { return pid_ <= 0 || reap(WNOHANG) != kRunning; })) {
            return -1;
        }
        return status_;
    }

  private:
    static constexpr int kRunning = -2;

    int reap(int options) {
        int status = 0;
        if (::waitpid(pid_, &status, options) == 0) {
            return kRunning;
        }
        pid_ = -1;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return status_;
    }

    pid_t pid_ = -1;
    int status_ = -1;
};

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The text of each line after its time stamp: "COM3 charge started: ...".
// A line without a proper stamp is kept whole, and fails any comparison.
std::vector<std::string> eventsOf(const std::string& output) {
    static const std::regex stamp(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d (.*)$)");
    std::vector<std::string> events;
    for (const std::string& line : linesOf(output)) {
        std::smatch m;
        events.push_back(std::regex_match(line, m, stamp) ? m[1].str() : "no stamp: " + line);
    }
    return events;
}

std::size_t countStartingWith(const std::vector<std::string>& events, const std::string& start) {
    return static_cast<std::size_t>(
        std::count_if(events.begin(), events.end(),
                      [&](const std::string& e) { return e.rfind(start, 0) == 0; }));
}

std::size_t rowsIn(const fs::path& csv) {
    try {
        return readChargeLog(csv).rows.size();
    } catch (const ChargeLogError&) {
        return 0;
    }
}

// The one CSV in `folder`; empty while there is none.
fs::path onlyLogIn(const fs::path& folder) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (entry.path().string().ends_with(".bdf.csv")) {
            return entry.path();
        }
    }
    return {};
}

fs::path sidecarOf(const fs::path& csv) {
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
        auto child = std::make_unique<ChildProcess>(RECORD_IN_CHILD_PATH, args, output, errors);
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
    PortTable table{store, DeviceFolders{root / "dev", root / "sys", {root / "lock"}}};
};

TEST_F(RecordProgram, RecordsTwoPortsAtOnceAndEndsBothChargesOnSigterm) {
    const auto first = charger(3);
    // Frames with bad hex digits: told once, then counted.
    const auto second = charger(4, {"--faults", "0.5"});
    const auto child = recorder({"--port", "3", "--port", "4", "--log-dir", logs.string()});
    ASSERT_TRUE(waitFor([&] { return logged("COM3", 10) && logged("COM4", 10); }))
        << readFile(output) << readFile(errors);
    ASSERT_TRUE(waitFor([&] { return said("COM4 frame error: "); })) << readFile(output);
    // Later frames of COM4, errors among them, than the one told.
    const std::size_t rowsThen = rowsIn(logOf("COM4"));
    ASSERT_TRUE(waitFor([&] { return rowsIn(logOf("COM4")) >= rowsThen + 20; }));

    EXPECT_EQ(child->stop(SIGTERM), 0) << readFile(errors);
    const auto e = events();
    for (const std::string label : {"COM3", "COM4"}) {
        const std::string device = *table.devicePath(label == std::string("COM3") ? 3 : 4);
        EXPECT_EQ(countStartingWith(e, label + " " + portOpenedText(device)), 1u) << label;
        EXPECT_EQ(countStartingWith(e, label + " charge started: " + logs.string()), 1u) << label;
        expectEndedByProgramExit(label);
    }
    EXPECT_EQ(countStartingWith(e, "COM4 frame error: "), 1u) << readFile(output);
    EXPECT_EQ(countStartingWith(e, "COM3 frame error"), 0u) << readFile(output);
    EXPECT_EQ(countStartingWith(e, "no stamp"), 0u) << readFile(output);
    // Nothing but the events above, one line each, and the frame errors'
    // counts if a minute has passed.
    const auto counts = std::count_if(e.begin(), e.end(), [](const std::string& line) {
        return line.find(" with errors in the last minute, the last: ") != std::string::npos;
    });
    EXPECT_EQ(e.size(), 7u + static_cast<std::size_t>(counts)) << readFile(output);
    EXPECT_EQ(testing::namesIn(logs).size(), 4u); // two CSVs, two sidecars
}

TEST_F(RecordProgram, APortThatCannotBeOpenedIsToldAndTheOtherRecords) {
    const auto sim = charger(3);
    const auto child =
        recorder({"--port", "9", "--port", "3", "--log-dir", logs.string(), "--quiet"});
    // Quiet: the log is where the charge shows.
    ASSERT_TRUE(waitFor([&] { return rowsIn(onlyLogIn(logs)) >= 5; }))
        << readFile(output) << readFile(errors);
    EXPECT_EQ(child->stop(SIGINT), 0) << readFile(errors);
    const auto e = events();
    EXPECT_EQ(countStartingWith(e, "COM9 error: ie_BadId - Specified comport doesn't exist"), 1u)
        << readFile(output);
    // Quiet: no line of the other port's routine events.
    EXPECT_EQ(countStartingWith(e, "COM3"), 0u) << readFile(output);
    ASSERT_EQ(testing::namesIn(logs).size(), 2u);
    const fs::path csv = onlyLogIn(logs);
    EXPECT_NE(csv.filename().string().find("_COM3.bdf.csv"), std::string::npos) << csv;
    const ChargeSidecar sidecar = readSidecar(sidecarOf(csv));
    ASSERT_TRUE(sidecar.summary.has_value());
    EXPECT_EQ(sidecar.summary->end.kind, ChargeEndKind::ProgramExit);
    EXPECT_EQ(static_cast<std::size_t>(sidecar.summary->rows), rowsIn(csv));
}

TEST_F(RecordProgram, NoPortOpenedAtAllIsAFailure) {
    store.writePort(5, (root / "dev" / "ttyUSB-gone").string());
    const auto child = recorder({"--port", "9", "--device", (root / "dev" / "nothing").string(),
                                 "--port", "5", "--log-dir", logs.string()});
    EXPECT_EQ(child->exitStatus(), 1);
    const auto e = events();
    EXPECT_EQ(countStartingWith(e, "COM9 error: ie_BadId"), 1u) << readFile(output);
    EXPECT_EQ(countStartingWith(e, "nothing error: ie_BadId"), 1u) << readFile(output);
    EXPECT_EQ(countStartingWith(e, "COM5 error: ie_BadId"), 1u) << readFile(output);
    EXPECT_EQ(countStartingWith(e, "- no port could be opened"), 1u) << readFile(output);
    EXPECT_FALSE(fs::exists(logs));
}

TEST_F(RecordProgram, AnUnpluggedChargerIsToldLostAndBackAndGoesOnInTheSameLog) {
    const auto sim = charger(3, {"--unplug-every", "1", "--unplug-for", "0.5", "--unplugs", "1"});
    const auto child = recorder({"--port", "3", "--log-dir", logs.string()});
    ASSERT_TRUE(waitFor([&] { return said("COM3 device back: "); }))
        << readFile(output) << readFile(errors);
    const std::size_t rowsBack = rowsIn(logOf("COM3"));
    ASSERT_TRUE(waitFor([&] { return rowsIn(logOf("COM3")) >= rowsBack + 10; }));
    EXPECT_EQ(child->stop(SIGTERM), 0) << readFile(errors);

    const auto e = events();
    const std::string link = *table.devicePath(3);
    EXPECT_EQ(countStartingWith(e, "COM3 " + deviceLostText(link)), 1u) << readFile(output);
    EXPECT_EQ(countStartingWith(e, "COM3 " + deviceBackText(link)), 1u) << readFile(output);
    EXPECT_EQ(countStartingWith(e, "COM3 charge started"), 1u) << readFile(output);
    expectEndedByProgramExit("COM3");
    EXPECT_EQ(testing::namesIn(logs).size(), 2u);
    const ChargeSidecar sidecar = readSidecar(sidecarOf(logOf("COM3")));
    ASSERT_EQ(sidecar.gaps.size(), 1u);
    EXPECT_EQ(sidecar.gaps[0].reason, "device lost");
    EXPECT_LT(sidecar.gaps[0].start, sidecar.gaps[0].end);
}

// A StatusFrame of the charger, numbered in its current code.
std::string chargeFrame(int sequence) {
    char frame[32];
    std::snprintf(frame, sizeof frame, "\n200%03X004000100\r", sequence & 0xFFF);
    return frame;
}

TEST_F(RecordProgram, ADeviceGivenByItsPathHasAChargePerStartFrameEachWithItsSummary) {
    testing::FakeCharger board(root / "dev" / "serial" / "by-id" /
                               "usb-Charger_Board_0001-if00-port0");
    const std::string label = "usb-Charger_Board_0001-if00-port0";
    const auto child = recorder({"--device", board.stablePath(), "--log-dir", logs.string()});
    // Opened, and its input flushed: what is sent now is read.
    ASSERT_TRUE(waitFor([&] { return said(label + " " + portOpenedText(board.stablePath())); }))
        << readFile(output) << readFile(errors);
    board.send("I03E8\r");
    for (int k = 0; k < 5; ++k) {
        board.send(chargeFrame(k));
    }
    ASSERT_TRUE(waitFor([&] { return logged(label, 5); })) << readFile(output);
    board.send("I03E8\r");
    for (int k = 0; k < 3; ++k) {
        board.send(chargeFrame(k));
    }
    ASSERT_TRUE(waitFor([&] {
        const auto found = logsOf(label);
        return found.size() == 2 && rowsIn(found[1]) >= 3;
    })) << readFile(output);
    EXPECT_EQ(child->stop(), 0) << readFile(errors);

    const auto found = logsOf(label);
    ASSERT_EQ(found.size(), 2u);
    const struct {
        fs::path csv;
        std::int64_t rows;
        ChargeEndKind end;
    } charges[] = {{found[0], 5, ChargeEndKind::NewCharge},
                   {found[1], 3, ChargeEndKind::ProgramExit}};
    for (const auto& charge : charges) {
        EXPECT_NE(charge.csv.filename().string().find("_" + label), std::string::npos);
        const ChargeSidecar sidecar = readSidecar(sidecarOf(charge.csv));
        ASSERT_TRUE(sidecar.summary.has_value()) << charge.csv;
        EXPECT_EQ(sidecar.summary->rows, charge.rows) << charge.csv;
        EXPECT_EQ(sidecar.summary->end.kind, charge.end) << charge.csv;
        EXPECT_EQ(countStartingWith(events(), label + " " + chargeEndedText(*sidecar.summary)), 1u)
            << readFile(output);
    }
    EXPECT_EQ(events().size(), 5u) << readFile(output); // opened, two starts, two ends
}

TEST_F(RecordProgram, TheLastDeviceGoneForGoodEndsItsChargeAndTheProgramWithAFailure) {
    // A terminal's own name, which no board keeps: it is not waited for.
    testing::FakeCharger board;
    const std::string label = portLabel(board.devicePath());
    const auto child = recorder({"--device", board.devicePath(), "--log-dir", logs.string()});
    ASSERT_TRUE(waitFor([&] { return said(label + " " + portOpenedText(board.devicePath())); }))
        << readFile(output) << readFile(errors);
    board.send("I03E8\r");
    for (int k = 0; k < 3; ++k) {
        board.send(chargeFrame(k));
    }
    ASSERT_TRUE(waitFor([&] { return logged(label, 3); })) << readFile(output);
    board.unplug();
    EXPECT_EQ(child->exitStatus(), 1) << readFile(output);

    const auto e = events();
    EXPECT_EQ(
        countStartingWith(e, label + " error: Device " + board.devicePath() + " disconnected"), 1u)
        << readFile(output);
    EXPECT_EQ(countStartingWith(e, "- no port left to record"), 1u) << readFile(output);
    expectEndedByProgramExit(label);
    const ChargeSidecar sidecar = readSidecar(sidecarOf(logOf(label)));
    ASSERT_EQ(sidecar.gaps.size(), 1u);
    EXPECT_EQ(sidecar.gaps[0].reason, "device lost");
}

TEST_F(RecordProgram, TheStoredParametersAndLogFolderAreUsedUnlessTheCommandLineSaysOtherwise) {
    ParameterStore(folder.settingsFile(), kProductKeyPath).writeFloat("Other", "Vref", 1.5);
    const fs::path storedLogs = folder / "stored-logs";
    writeLogSettings(folder.settingsFile(), {true, storedLogs});
    struct Run {
        std::vector<std::string> args;
        fs::path logs;
        double vref;
    };
    const Run runs[] = {
        {{}, storedLogs, 1.5},
        {{"--params", SETTINGS_FILES "/vref2.reg"}, storedLogs, 2.0},
        {{"--log-dir", logs.string()}, logs, 1.5},
    };
    int port = 3;
    for (const Run& run : runs) {
        fs::remove_all(storedLogs);
        fs::remove_all(logs);
        // A charger of its own for each run: it starts its charge at the open.
        const auto sim = charger(port);
        std::vector<std::string> args{"--port", std::to_string(port)};
        args.insert(args.end(), run.args.begin(), run.args.end());
        const auto child = recorder(args);
        ASSERT_TRUE(waitFor([&] { return rowsIn(onlyLogIn(run.logs)) >= 3; }))
            << readFile(output) << readFile(errors);
        EXPECT_EQ(child->stop(), 0);
        EXPECT_EQ(readSidecar(sidecarOf(onlyLogIn(run.logs))).parameters.Vref, run.vref)
            << run.logs;
        ++port;
    }
}

TEST_F(RecordProgram, ListsThePortTableAndTheDevicesFound) {
    testing::FakeCharger board(root / "dev" / "serial" / "by-id" /
                               "usb-Charger_Board_0001-if00-port0");
    testing::FakeCharger loose(root / "dev" / "ttyACM0");
    store.writePort(1, (root / "dev" / "ttyUSB-gone").string());
    store.writePort(2, "/etc/hostname");
    const auto child = recorder({"--list"});
    EXPECT_EQ(child->exitStatus(), 0) << readFile(errors);
    const std::string d = (root / "dev").string();
    // The devices found are numbered as the window numbers them.
    EXPECT_EQ(readFile(output), "Ports:\n"
                                "COM1  " +
                                    d +
                                    "/ttyUSB-gone  missing\n"
                                    "COM2  /etc/hostname  not a serial device\n"
                                    "COM3  " +
                                    d +
                                    "/serial/by-id/usb-Charger_Board_0001-if00-port0  free\n"
                                    "COM4  " +
                                    d + "/ttyACM0  free\n");
}

// The installed program itself, for what needs no device.
struct ProgramRun {
    std::vector<std::string> args;
    int exit;
    const char* output;        // found in the standard output
    const char* errorsContain; // found in the standard error
};

TEST_F(RecordProgram, HelpVersionAndRefusedCommandLines) {
    const ProgramRun runs[] = {
        {{"--help"}, 0, "--port <N>", ""},
        {{"--help"}, 0, "--device <PATH>", ""},
        {{"--version"}, 0, "brevant-record " BREVANT_VERSION "\n", ""},
        {{}, 2, "", "brevant-record: nothing to record: give --port N or --device PATH"},
        {{"--port", "40"}, 2, "", "brevant-record: --port needs a number from 1 to 32, not 40"},
        {{"--port", "3", "--params", (folder / "missing.reg").string()},
         2,
         "",
         "brevant-record: cannot open "},
    };
    for (const auto& run : runs) {
        ChildProcess child(BREVANT_RECORD_PATH, run.args, output, errors);
        ASSERT_TRUE(child.started());
        EXPECT_EQ(child.exitStatus(), run.exit) << run.args.size();
        EXPECT_NE(readFile(output).find(run.output), std::string::npos) << readFile(output);
        EXPECT_NE(readFile(errors).find(run.errorsContain), std::string::npos) << readFile(errors);
    }
}

} // namespace
} // namespace brevant::record
