#pragma once
// A folder of charge logs for brevant-log's tests, and the program run on
// it: in the test's process (fast, for the many cases) or as the built
// program in a child (for what only the real program shows: its streams
// and its exit status).

#include "chargelog/log_naming.h"
#include "chargelog/logged_charge.h"
#include "chargelog/sidecar.h"
#include "charger/internal_resistance.h"
#include "log_program.h"
#include "testing/charge_sidecars.h"
#include "testing/child_process.h"
#include "testing/ctest_path.h"
#include "testing/manual_time.h"
#include "testing/temp_folder.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace brevant::testing {

struct LoggedFigures {
    int day = 1; // of December 2026, 08:00 local time
    std::string port = "COM3";
    std::string cellId = "A17"; // empty: no cell
    double startVoltage = 3.60;
    double capacityMah = 2000;
    double energyWh = 7.4;
    std::optional<double> irOhm = 0.050;
    double durationS = 3600;
    bool completed = true;
    // Top-up charges after the completion add this to the final figures.
    double topUpMah = 0;
};

inline ChargeSidecar sidecarOf(const LoggedFigures& given) {
    return sidecarWith({.startVoltage = given.startVoltage,
                        .capacityMah = given.capacityMah,
                        .energyWh = given.energyWh,
                        .irOhm = given.irOhm,
                        .rapidS = given.durationS - 600,
                        .durationS = given.durationS,
                        .completed = given.completed,
                        .cellId = given.cellId,
                        .port = given.port,
                        .topUpMah = given.topUpMah});
}

// "<folder>/2026-12-<day>T08-00-00_<port>.bdf.csv" and its sidecar; the
// absolute path of the CSV.
inline std::filesystem::path writeLog(const std::filesystem::path& folder,
                                      const LoggedFigures& given, const ChargeSidecar& sidecar) {
    std::filesystem::create_directories(folder);
    char stem[64];
    std::snprintf(stem, sizeof stem, "2026-12-%02dT08-00-00_", given.day);
    const std::filesystem::path csv = folder / (stem + given.port + ".bdf.csv");
    std::ofstream(csv) << "rows are not read\n";
    writeSidecarAtomically(sidecarPathOf(csv), sidecar);
    return std::filesystem::absolute(csv).lexically_normal();
}

inline std::filesystem::path writeLog(const std::filesystem::path& folder,
                                      const LoggedFigures& given) {
    return writeLog(folder, given, sidecarOf(given));
}

struct LogRun {
    int status = -1;
    std::string out;
    std::string err;
};

// The user's files of brevant-log in `folder`: its settings, charges
// folder and logbook.
inline logtool::LogEnvironment environmentIn(const TempFolder& folder) {
    logtool::LogEnvironment environment;
    environment.settingsFile = folder.settingsFile();
    environment.chargesFolder = folder.dataHome() / "Brevant" / "charges";
    environment.logbookFile = folder.dataHome() / "Brevant" / "logbook.sqlite";
    return environment;
}

// The commands in this process, with the clock of a test.
inline LogRun runInProcess(const TempFolder& folder, const std::vector<std::string>& arguments,
                           bool errIsTerminal = false) {
    static ManualTime time;
    std::ostringstream out;
    std::ostringstream err;
    logtool::LogEnvironment environment = environmentIn(folder);
    environment.time = &time;
    environment.out = &out;
    environment.err = &err;
    environment.errIsTerminal = errIsTerminal;
    LogRun run;
    run.status = logtool::runLog(arguments, environment);
    run.out = out.str();
    run.err = err.str();
    return run;
}

// The built program; the folder is its home (TempFolder points the XDG
// folders there).
inline LogRun runProgram(const TempFolder& folder, const std::vector<std::string>& arguments) {
    const std::filesystem::path out = folder / "program.out";
    const std::filesystem::path err = folder / "program.err";
    ChildProcess program(ctestPath("BREVANT_LOG_PATH"), arguments, out, err);
    LogRun run;
    run.status = program.started() ? program.exitStatus() : -1;
    run.out = readFile(out);
    run.err = readFile(err);
    return run;
}

} // namespace brevant::testing
