#pragma once
// One replay: a capture's bytes through a board's frame path (extraction,
// decode, charge recorder and charge log) on the replay clock, and the
// records that describe the result.

#include "chargelog/charge_identity.h"
#include "charger/charge_parameters.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brevant::replay {

// 2000-01-01 00:00:00.000 of the local wall clock, in milliseconds counted
// from 1970-01-01 00:00 of the same clock.
inline constexpr std::int64_t kReplayClockStartMs = 946'684'800'000;

struct SessionSettings {
    double intervalSeconds = 1.0;
    std::size_t batchBytes = 1;
    std::string decimalSeparator = ".";
    std::int64_t clockStartMs = kReplayClockStartMs;
};

// Where a replay's charges are logged, as the program logs them.
struct ReplayLog {
    std::filesystem::path folder;
    std::string portLabel; // in the logs' names
    std::string device;    // what the sidecars name as the device
    std::optional<CellInfo> cell;
    // Where the logged charges are indexed; none: nowhere.
    std::optional<std::filesystem::path> logbook;
};

struct ReplayResult {
    std::string output;
    // What the charge logs could not take, in order; none without a log.
    std::vector<std::string> problems;
    // What the logbook told (a file moved aside, a write that failed):
    // worth saying, but the replay and its logs are whole without it.
    std::vector<std::string> logbookNotices;
};

// The output records, one per line: the errors in order as they occurred,
// then the header texts, the recording state, the series and their points.
// The replay clock steps by the interval as each frame is cut and stands for
// the monotonic, the UTC and the local clock at once; no handler waits here,
// so each frame reaches its handler at the time it was cut. With a log, the
// last charge ends with the capture as the program's exit ends it.
ReplayResult replayCapture(const std::vector<std::uint8_t>& bytes,
                           const ChargeParameters& parameters, const SessionSettings& settings,
                           const std::optional<ReplayLog>& log);

inline std::string replayCapture(const std::vector<std::uint8_t>& bytes,
                                 const ChargeParameters& parameters,
                                 const SessionSettings& settings) {
    return replayCapture(bytes, parameters, settings, std::nullopt).output;
}

} // namespace brevant::replay
