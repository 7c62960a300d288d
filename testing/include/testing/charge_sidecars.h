/*
 * Builds a charge's sidecar in memory from a few figures, then writes it to disk under a dated
 * name. A test fills in ChargeFiguresGiven, passes it to sidecarWith and hands the result to
 * writeChargeLog, which takes the port in the file name from the sidecar. Logs with the same
 * folder, day, hour and port share one path, so tests that need several must vary one of these.
 */
#pragma once
// Charge logs for the tests of what reads sidecars alone (the logbook, its
// command line): a sidecar with the figures a test names, and a CSV beside
// it, whose rows nobody reads.

#include "chargelog/log_naming.h"
#include "chargelog/logged_charge.h"
#include "chargelog/sidecar.h"
#include "charger/internal_resistance.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace brevant::testing {

struct ChargeFiguresGiven {
    double startVoltage = 3.60;
    double capacityMah = 2000;
    double energyWh = 7.4;
    std::optional<double> irOhm = 0.050;
    double rapidS = 3000;
    double durationS = 3600;
    bool completed = true;
    std::string cellId = "A17"; // empty: no cell
    std::string port = "COM3";
    // Top-up charges after the completion add this to the final figures,
    // and half an hour to the charge.
    double topUpMah = 0;
};

inline ChargeSidecar sidecarWith(const ChargeFiguresGiven& given) {
    ChargeSidecar sidecar;
    sidecar.programVersion = "test";
    sidecar.portLabel = given.port;
    sidecar.devicePath = "/dev/ttyUSB0";
    sidecar.host = "bench-pc";
    if (!given.cellId.empty()) {
        sidecar.cell =
            CellInfo{given.cellId, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    }
    ChargeSummary summary;
    // Counts both ends: 3600 s gives 3601 rows. A fraction of a second is dropped, and a top-up
    // does not change the count.
    summary.rows = static_cast<std::int64_t>(given.durationS) + 1;
    summary.durationSeconds = given.durationS;
    summary.capacityMah = given.capacityMah;
    summary.capacityAh = given.capacityMah / 1000;
    summary.energyWh = given.energyWh;
    summary.startVoltage = given.startVoltage;
    // The only state listed is the rapid one, credited with the whole capacity before any top-up.
    summary.states = {{internal_resistance::kRapidState, given.rapidS, summary.capacityAh}};
    summary.end = given.completed ? ChargeEnd{ChargeEndKind::Completed, 0}
                                  : ChargeEnd{ChargeEndKind::Interrupted, 0};
    summary.frameErrors = 0;
    if (given.irOhm) {
        InternalResistanceEstimate ir;
        ir.resistance = *given.irOhm;
        summary.internalResistance = ir;
    }
    // The figures at completion are copied before the top-up is added, so the order matters. With
    // 2000 mAh, 3600 s and a top-up of 50, they stay as given while the summary ends at 2050 mAh,
    // 2.05 Ah and 5400 s; the energy stays the same in both. An interrupted charge has no such
    // copy and ignores the top-up.
    if (given.completed) {
        ChargeFiguresAtCompletion first;
        first.end = summary.end;
        first.durationSeconds = summary.durationSeconds;
        first.capacityAh = summary.capacityAh;
        first.capacityMah = summary.capacityMah;
        first.energyWh = summary.energyWh;
        first.states = summary.states;
        first.frameErrors = 0;
        summary.atCompletion = first;
        summary.capacityMah += given.topUpMah;
        summary.capacityAh = summary.capacityMah / 1000;
        summary.durationSeconds += given.topUpMah > 0 ? 1800 : 0;
    }
    sidecar.summary = summary;
    return sidecar;
}

// "<folder>/2026-12-<day>T<hour>-00-00_<port>.bdf.csv" and its sidecar.
inline std::filesystem::path writeChargeLog(const std::filesystem::path& folder, int day,
                                            const ChargeSidecar& sidecar, int hour = 8) {
    std::filesystem::create_directories(folder);
    char stem[64];
    // The text before the port takes 20 characters for two-digit days and hours, so a port label
    // over 43 characters is cut short.
    std::snprintf(stem, sizeof stem, "2026-12-%02dT%02d-00-00_%s", day, hour,
                  sidecar.portLabel.c_str());
    const std::filesystem::path csv = folder / (std::string(stem) + ".bdf.csv");
    // The temporary stream closes at the end of this statement, so the CSV is on disk before its
    // sidecar.
    std::ofstream(csv) << "rows are not read\n";
    writeSidecarAtomically(sidecarPathOf(csv), sidecar);
    return std::filesystem::absolute(csv).lexically_normal();
}

} // namespace brevant::testing
