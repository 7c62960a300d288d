// brevant-record's settings and command line: the stored parameters and log
// folder and what overrides them, the port listing, help, version and the
// command lines refused.

#include "record_program_fixture.h"
#include "store/registry_file.h"

#include <functional>

namespace brevant::record {
namespace {

using namespace testing_support;

// Each run overrides at most one of the two stored settings, which shows that they are
// independent: with --params the Vref becomes 2.0 and the log still goes to the stored folder, and
// with --log-dir the folder changes and Vref stays 1.5.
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
        {{"--params", testing::ctestPath("SETTINGS_FILES") + "/vref2.reg"}, storedLogs, 2.0},
        {{"--log-dir", logs.string()}, logs, 1.5},
    };
    int port = 3;
    for (const Run& run : runs) {
        // Both folders are emptied, so that the one log found afterwards is from this run. A log
        // written to the wrong folder leaves run.logs without rows, and the wait below fails.
        fs::remove_all(storedLogs);
        fs::remove_all(logs);
        // A charger of its own for each run: it starts its charge at the open.
        const auto sim = charger(port);
        std::vector<std::string> args{"--port", std::to_string(port)};
        args.insert(args.end(), run.args.begin(), run.args.end());
        const auto child = recorder(args);
        // Three rows prove that a charge is being logged before the recorder is told to stop.
        ASSERT_TRUE(waitFor([&] { return rowsIn(onlyLogIn(run.logs)) >= 3; }))
            << readFile(output) << readFile(errors);
        // The sidecar is read after the recorder has exited, when nothing can still be writing it.
        EXPECT_EQ(child->stop(), 0);
        // An exact comparison works here, as 1.5 and 2.0 have exact binary forms.
        EXPECT_EQ(readSidecar(sidecarOf(onlyLogIn(run.logs))).parameters.Vref, run.vref)
            << run.logs;
        ++port;
    }
}

// Two table entries that cannot be used are listed with the reason, one for a path that does not
// exist and one for an ordinary file. The two fake devices are in no table entry and take the next
// numbers, 3 and 4, the one under by-id first.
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

// Help and version end with status 0, a refused command line with 2. Outputs are searched for a
// part of the text, so that the rest of the help can change without breaking the test. Port 40 is
// refused for its range, 1 to 32, before any device matters.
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
        ChildProcess child(testing::ctestPath("BREVANT_RECORD_PATH"), run.args, output, errors);
        ASSERT_TRUE(child.started());
        EXPECT_EQ(child.exitStatus(), run.exit) << run.args.size();
        EXPECT_NE(readFile(output).find(run.output), std::string::npos) << readFile(output);
        EXPECT_NE(readFile(errors).find(run.errorsContain), std::string::npos) << readFile(errors);
    }
}

// Both kinds of bad file are tried with both kinds of run, four in all, and each must end with
// status 2.
TEST_F(RecordProgram, ASettingsFileThatCannotBeReadIsToldAndStopsTheListAndARunOfPorts) {
    const fs::path settings = folder.settingsFile();
    const struct {
        const char* name;
        // A function rather than ready content, because both cases write the same path: each file
        // must be made just before the run that reads it.
        std::function<void()> write;
        std::string says;
    } files[] = {
        {"does not parse", [&] { testing::writeFile(settings, "garbage\n"); },
         settings.string() + ", line 1: "},
        {"over 16 MiB",
         [&] {
             testing::writeFile(settings, "REGEDIT4\n");
             // Growing the file to one byte over the limit keeps its valid first line, so the size
             // is what gets it refused.
             fs::resize_file(settings, kMaxRegistryFileSize + 1);
         },
         "Cannot read " + settings.string() + ": the file is larger than 16 MiB"},
    };
    // The second run takes its parameters from a good file of its own, yet the broken settings
    // file must still stop it.
    const std::vector<std::string> runs[] = {
        {"--list"},
        {"--port", "3", "--params", testing::ctestPath("SETTINGS_FILES") + "/vref2.reg"},
    };
    for (const auto& file : files) {
        for (const auto& args : runs) {
            SCOPED_TRACE(std::string(file.name) + ", " + args[0]);
            file.write();
            ChildProcess child(testing::ctestPath("BREVANT_RECORD_PATH"), args, output, errors);
            ASSERT_TRUE(child.started());
            EXPECT_EQ(child.exitStatus(), 2) << readFile(errors);
            EXPECT_EQ(readFile(output), "");
            // The message must carry the program's name directly before the reason, with the path
            // of the file at fault in it.
            EXPECT_NE(readFile(errors).find("brevant-record: " + file.says), std::string::npos)
                << readFile(errors);
        }
    }
}

} // namespace
} // namespace brevant::record
