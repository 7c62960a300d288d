#pragma once
// What of a charge is worth telling the desktop, and when the machine must
// not go to sleep; decided from the frames, the line's events and the time,
// so that it can be tested without a bus or a clock.
//
// Each event is told once: a charger that keeps reporting "Charge completed"
// (or the same error) for an hour is one event; a new StartFrame starts a new
// charge, whose events are told again. Reports and silences belong to a
// charge: frames before the first StartFrame tell nothing.
//
// Sleep is held from a StartFrame until the charger reports completion or an
// error, or the line is closed (Start, the window closing). A line opened
// again while the charge runs on takes it again.

#include "charger/charge_end.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace brevant {

namespace charge_event {
struct Completed {
    std::optional<double> capacityMah; // none when the charge is not logged
    double durationSeconds = 0;
    bool operator==(const Completed&) const = default;
};
struct ChargerError {
    std::int32_t code = 0;
    std::string text; // as chargeEndText gives it, e.g. "error 3 Activation Timeout Error"
    bool operator==(const ChargerError&) const = default;
};
struct DeviceLost {
    std::string device;
    bool operator==(const DeviceLost&) const = default;
};
struct DeviceBack {
    std::string device;
    bool operator==(const DeviceBack&) const = default;
};
struct Silent {
    std::int64_t seconds = 0;
    bool operator==(const Silent&) const = default;
};
} // namespace charge_event

using ChargeEvent =
    std::variant<charge_event::Completed, charge_event::ChargerError, charge_event::DeviceLost,
                 charge_event::DeviceBack, charge_event::Silent>;

// What the sleep lock must do after an input. Take: hold a new lock (a held
// one is let go first, as it belongs to the charge before).
enum class SleepLockChange { Keep, Take, Release };

struct ChargeEventReaction {
    std::vector<ChargeEvent> events;
    SleepLockChange sleepLock = SleepLockChange::Keep;
};

class ChargeEventWatcher {
  public:
    static constexpr std::int64_t kDefaultSilenceMs = 30000;

    explicit ChargeEventWatcher(std::int64_t silenceMs = kDefaultSilenceMs)
        : silenceMs_(silenceMs) {}

    // The times are of a monotonic clock, in milliseconds.
    ChargeEventReaction chargeStarted(std::int64_t nowMs);
    // A StatusFrame and what it says of the end; `capacityMah` is the
    // charge's capacity so far, when it is known.
    ChargeEventReaction statusFrame(const std::optional<ChargeEnd>& reported,
                                    std::optional<double> capacityMah, std::int64_t nowMs);
    ChargeEventReaction deviceLost(const std::string& device);
    ChargeEventReaction deviceBack(const std::string& device, std::int64_t nowMs);
    ChargeEventReaction lineClosed();
    ChargeEventReaction lineOpened(std::int64_t nowMs);
    ChargeEventReaction tick(std::int64_t nowMs);

    bool holdsSleep() const { return sleepHeld_; }

  private:
    // The charge runs and the charger has not said it is over.
    bool charging() const { return charge_ && !charge_->ended; }
    ChargeEventReaction holdSleep(bool wanted, bool anew = false);

    struct Charge {
        std::int64_t startMs = 0;
        std::int64_t lastFrameMs = 0;
        bool ended = false; // the charger reported completion or an error
        bool silenceTold = false;
        std::vector<ChargeEnd> told;
    };
    std::int64_t silenceMs_;
    std::optional<Charge> charge_;
    bool lineOpen_ = true;
    bool deviceAway_ = false;
    bool sleepHeld_ = false;
};

} // namespace brevant
