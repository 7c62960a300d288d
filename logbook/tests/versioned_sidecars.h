#pragma once
// Charge logs whose sidecars are written again and again, each version with
// figures of its own and a time of change of its own, so that a test can
// tell from a logbook's row which version of its sidecar it was read from.
//
// The time of change is set before the new sidecar takes the old one's
// place: a reader in another process never sees the new figures with the
// old time.

#include "logbook/logbook.h"
#include "testing/charge_sidecars.h"

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace brevant::testing {

// Far from now, so that no sidecar written in passing has one of these times.
inline constexpr std::int64_t kFirstVersionUnixS = 1'700'000'000;

// The figures of version `version` of log `log`'s sidecar.
inline ChargeSidecar sidecarOfVersion(int log, int version) {
    ChargeSidecar sidecar = sidecarWith({.capacityMah = 1000.0 + version + log / 100.0,
                                         .energyWh = 3.0 + version / 1000.0,
                                         .cellId = "cell-" + std::to_string(log % 7)});
    sidecar.note = "version " + std::to_string(version);
    return sidecar;
}

// "<folder>/2026-12-<dd>T<hh>-00-00_<port>.bdf.csv" for log 0, 1, ... up
// to 28 * 24 logs; the CSV written, no sidecar yet.
inline std::filesystem::path versionedLogPath(const std::filesystem::path& folder, int log,
                                              const std::string& port = "COM3") {
    char name[64];
    std::snprintf(name, sizeof name, "2026-12-%02dT%02d-00-00_%s.bdf.csv", 1 + log % 28,
                  log / 28 % 24, port.c_str());
    std::filesystem::create_directories(folder);
    const std::filesystem::path csv = std::filesystem::absolute(folder / name).lexically_normal();
    if (!std::filesystem::exists(csv)) {
        std::ofstream(csv) << "rows are not read\n";
    }
    return csv;
}

// Puts version `version` of log `log`'s sidecar beside `csv` whole, with
// its own time of change.
inline void writeSidecarVersion(const std::filesystem::path& csv, int log, int version) {
    const std::filesystem::path sidecar = sidecarPathOf(csv);
    std::filesystem::path next = sidecar;
    next += ".next";
    std::ofstream(next, std::ios::binary) << sidecarJson(sidecarOfVersion(log, version));
    const timespec times[2] = {{kFirstVersionUnixS + version, log},
                               {kFirstVersionUnixS + version, log}};
    if (::utimensat(AT_FDCWD, next.c_str(), times, 0) != 0) {
        throw std::runtime_error("cannot set the time of " + next.string());
    }
    std::filesystem::rename(next, sidecar);
}

// The row that version `version` of log `log`'s sidecar gives.
inline IndexedCharge rowOfVersion(const std::filesystem::path& csv, int log, int version) {
    return indexedChargeOf(csv, sidecarOfVersion(log, version),
                           (kFirstVersionUnixS + version) * 1'000'000'000 + log, 0);
}

// The logs (log i at logs[i]) whose rows do not hold the figures of
// `version` of their sidecars, each with what its row holds instead.
inline std::vector<std::string>
rowsNotAtVersion(Logbook& logbook, const std::vector<std::filesystem::path>& logs, int version) {
    std::vector<std::string> wrong;
    for (std::size_t i = 0; i < logs.size(); ++i) {
        const std::optional<IndexedCharge> row = logbook.chargeAt(logs[i]);
        if (!row) {
            wrong.push_back(logs[i].filename().string() + ": no row");
        } else if (*row != rowOfVersion(logs[i], static_cast<int>(i), version)) {
            wrong.push_back(logs[i].filename().string() + ": \"" + row->note + "\"" +
                            (row->missing ? ", missing" : "") + ", not version " +
                            std::to_string(version));
        }
    }
    return wrong;
}

} // namespace brevant::testing
