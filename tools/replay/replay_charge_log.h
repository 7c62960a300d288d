#pragma once
// The charge log a conversion of a log writes: the program's own
// ChargeLogger, its clock set before each thing it is told, and what it
// reported kept for the tool to fail with.

#include "chargelog/charge_logger.h"
#include "charger/charge_parameters.h"
#include "replay_session.h"

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace brevant::replay {

// Makes `folder` when missing and tries a file in it, so that a folder that
// cannot take the logs is told before anything is replayed. Empty when the
// folder will do, else the reason.
std::string prepareLogFolder(const std::filesystem::path& folder);

class ReplayChargeLog {
  public:
    // `parameters` is what the frames are converted with; it must outlive
    // the log and may change between frames (parametersChanged()).
    ReplayChargeLog(const std::filesystem::path& folder, const ChargeParameters& parameters,
                    std::function<std::tm(std::int64_t unixMs)> localTime);
    ReplayChargeLog(const ReplayChargeLog&) = delete;
    ReplayChargeLog& operator=(const ReplayChargeLog&) = delete;

    // The logger's clocks read this until the next call.
    void setTime(std::int64_t monotonicMs, std::int64_t unixMs);
    ChargeLogger& logger() { return logger_; }

    // Ends a running charge with `stop` and waits for its files; gives every
    // problem the logger reported, the writes of its files included.
    std::vector<std::string> finish(ChargeStop stop);

  private:
    std::int64_t monotonicMs_ = 0;
    std::int64_t unixMs_ = 0;
    std::vector<std::string> problems_;
    ChargeLogger logger_; // last: its clock reads the members above
};

struct LoggedReplay {
    std::string output; // replayCapture's records
    std::vector<std::string> problems;
    std::vector<std::string> logbookNotices;
};

// replayCapture, with the charges of the capture logged into `folder` as the
// program logs them: every frame as it is cut, the replay clock as both the
// monotonic and the Unix clock, the capture standing for the device (its
// base name the port's label), and the last charge ending with the capture
// as the program's exit ends it.
LoggedReplay
replayCaptureWithLog(const std::vector<std::uint8_t>& bytes, const ChargeParameters& parameters,
                     const SessionSettings& settings, const std::filesystem::path& folder,
                     const std::string& capturePath,
                     const std::optional<CellInfo>& cell = std::nullopt,
                     const std::optional<std::filesystem::path>& logbook = std::nullopt);

} // namespace brevant::replay
