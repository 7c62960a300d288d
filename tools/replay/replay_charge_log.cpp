/*
 * Runs a charge logger on a clock that is set by hand, so that recorded moments are logged at
 * their own times. The logger's clock callbacks read the two values setTime stores, so the time
 * must be set before the logger is told of an event. Problems gather in one list through a
 * callback, and finish hands them over once the charge has ended. For a whole capture,
 * replayCaptureWithLog describes the log to replayCapture and moves the results out.
 */
#include "replay_charge_log.h"

#include "chargelog/log_naming.h"
#include "common/system_error_text.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace brevant::replay {

std::string prepareLogFolder(const std::filesystem::path& folder) {
    std::error_code ec;
    // Parents are made as needed, and a folder that already exists is no error.
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        return "cannot make the log folder " + folder.string() + ": " + ec.message();
    }
    if (!std::filesystem::is_directory(folder, ec)) {
        return "the log folder " + folder.string() + " is not a folder";
    }
    // Only a file made there tells: permissions, a read-only mount and
    // access control lists all have their say.
    std::string probe = (folder / ".brevant-replay-XXXXXX").string();
    // mkstemp writes the unique name over the X's in place, so probe must be writable and
    // afterwards holds the name to unlink.
    const int fd = ::mkstemp(probe.data());
    if (fd < 0) {
        return "cannot write charge logs into " + folder.string() + ": " + systemErrorText(errno);
    }
    ::close(fd);
    ::unlink(probe.c_str());
    // An empty text means the folder can be used.
    return {};
}

// The callbacks capture this, so they are bound to the object at this address: the logger sees
// each new setTime through them, but in a copied object they would still refer to the original.
ReplayChargeLog::ReplayChargeLog(const std::filesystem::path& folder,
                                 const ChargeParameters& parameters,
                                 std::function<std::tm(std::int64_t unixMs)> localTime)
    : logger_(ChargeLogSetup{folder,
                             BREVANT_VERSION,
                             {[this] { return monotonicMs_; }, [this] { return unixMs_; },
                              std::move(localTime)},
                             {}},
              parameters, [this](const std::string& message) { problems_.push_back(message); }) {}

// Nothing advances the clock between calls, so whatever the logger does until the next one happens
// at this same moment.
void ReplayChargeLog::setTime(std::int64_t monotonicMs, std::int64_t unixMs) {
    monotonicMs_ = monotonicMs;
    unixMs_ = unixMs;
}

// problems_ is read last because each step before it may still add to it through the logger's
// callback.
std::vector<std::string> ReplayChargeLog::finish(ChargeStop stop) {
    logger_.endCharge(stop);
    logger_.waitForFiles();
    // Without a charge, a tick only takes what the file worker could not
    // write (the sidecars).
    logger_.tick();
    return problems_;
}

LoggedReplay
replayCaptureWithLog(const std::vector<std::uint8_t>& bytes, const ChargeParameters& parameters,
                     const SessionSettings& settings, const std::filesystem::path& folder,
                     const std::string& capturePath, const std::optional<CellInfo>& cell,
                     const std::optional<std::filesystem::path>& logbook) {
    // The capture is the device this replay reads.
    std::error_code ec;
    // With ec passed, a failure here does not throw; the path as given then serves as the device
    // path.
    const std::filesystem::path device = std::filesystem::absolute(capturePath, ec);
    ReplayResult replay =
        replayCapture(bytes, parameters, settings,
                      ReplayLog{folder, portLabel(capturePath), ec ? capturePath : device.string(),
                                cell, logbook});
    return {std::move(replay.output), std::move(replay.problems), std::move(replay.logbookNotices)};
}

} // namespace brevant::replay
