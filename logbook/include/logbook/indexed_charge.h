#pragma once
// One charge as the logbook keeps it: what its sidecar tells, reduced to the
// figures a list, a trend and the fences read, and the log's path. The
// sidecar stays the truth; this is made again from it whenever it changes.

#include "chargelog/charge_identity.h"
#include "chargelog/sidecar.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace brevant {

struct IndexedCharge {
    std::string uuid;
    std::filesystem::path log; // the CSV, absolute
    std::optional<CellInfo> cell;
    std::string startTime; // local, ISO 8601 with its offset
    std::int64_t startUnixS = 0;
    std::string port;
    std::string host;
    std::optional<double> durationS;           // to the charge's end
    std::optional<double> completionDurationS; // to the first completion
    std::optional<std::int64_t> rows;
    // At the first completion when the charge completed, else as final.
    std::optional<double> capacityMah;
    std::optional<double> energyWh;
    std::optional<double> finalCapacityMah;
    std::optional<double> finalEnergyWh;
    std::optional<double> irOhm;
    std::optional<double> startVoltageV;
    std::optional<double> cvStartS;
    std::optional<double> rapidS; // at the first completion when there was one
    std::optional<std::int64_t> frameErrors;
    std::string endText; // chargeEndText, "running" without a summary
    bool completed = false;
    std::string note;
    std::optional<std::int64_t> sidecarMtimeNs;
    // Why the sidecar could not be read; the figures are then empty.
    std::optional<std::string> problem;
    bool missing = false;
    bool operator==(const IndexedCharge&) const = default;
};

// The charge `sidecar` describes, logged at `csv` (made absolute). The start
// is the local time in the log's name, else `fallbackStartUnixS`.
IndexedCharge indexedChargeOf(const std::filesystem::path& csv, const ChargeSidecar& sidecar,
                              std::optional<std::int64_t> sidecarMtimeNs,
                              std::int64_t fallbackStartUnixS);

// A log whose sidecar could not be read, for `reason`: what its name tells.
IndexedCharge unreadableChargeOf(const std::filesystem::path& csv, const std::string& reason,
                                 std::int64_t fallbackStartUnixS);

// The id of a log whose sidecar gives none (an older program's): made from
// the log's absolute path, so that indexing it again, in this logbook or a
// new one, gives the same id. A version 8 UUID, which no random one is.
std::string derivedChargeUuid(const std::filesystem::path& csv);

// `local` (a local broken-down time, as in a log's name) in ISO 8601 with
// the offset the zone had then, "2026-12-01T08:00:00+01:00", and the same
// moment in Unix seconds.
struct LocalStart {
    std::string text;
    std::int64_t unixS = 0;
};
LocalStart localStartOf(std::tm local);
LocalStart localStartAt(std::int64_t unixS);

} // namespace brevant
