#pragma once
// The charge logger's own state of a running charge, shared by its files.

#include "chargelog/charge_logger.h"

#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace brevant {

struct ChargeLogger::Charge {
    std::int64_t startMs = 0; // monotonic
    double voltageCorrection = std::numeric_limits<double>::quiet_NaN();
    ChargeAccumulator accumulator;
    ChargeSidecar sidecar;
    ChargeParameters lastParameters;
    // The log; none when the folder could not take it or a write failed.
    std::optional<ChargeLogPaths> paths;
    std::unique_ptr<ChargeLogFile> file;
    // The follower told of this log, when one was set at its start.
    ChargeLogFollower* follower = nullptr;
    std::shared_ptr<LogTroubles> troubles = std::make_shared<LogTroubles>();
    std::int64_t lastCheckpointMs = 0;
    std::optional<double> gapStart;
    std::string gapReason;
    // The last row taken, for a live feed; moved in, so it costs no copy.
    std::optional<ChargeRow> latestRow;
    std::int64_t rowsTaken = 0;
};

// What went wrong with one charge's log, noted on the line's thread and the
// worker's. A full disk fails every write from then on: only the first is
// told, and that once.
struct ChargeLogger::LogTroubles {
    std::mutex mutex;
    bool noted = false;
    std::optional<std::string> untold;
    // Set by the worker after the charge's last job: nothing more will come.
    bool settled = false;

    void note(const std::string& message) {
        const std::lock_guard lock(mutex);
        if (!noted) {
            noted = true;
            untold = message;
        }
    }
    std::optional<std::string> take() {
        const std::lock_guard lock(mutex);
        return std::exchange(untold, std::nullopt);
    }
};

struct ChargeLogger::SummaryWrites {
    std::mutex mutex;
    std::deque<SummaryWrite> done;
};

} // namespace brevant
