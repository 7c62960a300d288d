/*
 * Turns what happens to the charge, the line and the device into events to announce and changes to
 * the sleep lock. Callers pass the time in, and the silence check in the periodic tick measures
 * from the last frame, or from a later return of the device or opening of the line. Flags for what
 * was already told keep a lasting condition from being announced again.
 */
#include "charger/charge_event_watcher.h"

#include <algorithm>

namespace brevant {

// Reports a change only when the wish differs from what is held, except that `anew` asks for Take
// even while held. Takes and Releases therefore need not come in pairs.
ChargeEventReaction ChargeEventWatcher::holdSleep(bool wanted, bool anew) {
    ChargeEventReaction reaction;
    if (wanted && (anew || !sleepHeld_)) {
        reaction.sleepLock = SleepLockChange::Take;
    } else if (!wanted && sleepHeld_) {
        reaction.sleepLock = SleepLockChange::Release;
    }
    sleepHeld_ = wanted;
    return reaction;
}

ChargeEventReaction ChargeEventWatcher::chargeStarted(std::int64_t nowMs) {
    charge_ = Charge{nowMs, nowMs, false, false, {}};
    lineOpen_ = true;
    return holdSleep(true, true);
}

ChargeEventReaction ChargeEventWatcher::statusFrame(const std::optional<ChargeEnd>& reported,
                                                    std::optional<double> capacityMah,
                                                    std::int64_t nowMs) {
    if (!charge_) {
        return {};
    }
    lineOpen_ = true;
    charge_->lastFrameMs = nowMs;
    // A frame ends the silence, so a later one is told again.
    charge_->silenceTold = false;
    if (!reported) {
        return {};
    }
    charge_->ended = true;
    // Comes before the check for repeats, so the lock is let go even when the end itself is old
    // news. Later frames without a report do not take it back.
    ChargeEventReaction reaction = holdSleep(false);
    auto& told = charge_->told;
    // The charger can repeat its end in frame after frame; each distinct end is announced once per
    // charge.
    if (std::find(told.begin(), told.end(), *reported) != told.end()) {
        return reaction;
    }
    told.push_back(*reported);
    if (reported->kind == ChargeEndKind::Completed) {
        reaction.events.push_back(charge_event::Completed{
            capacityMah, static_cast<double>(nowMs - charge_->startMs) / 1000.0});
    } else {
        reaction.events.push_back(
            charge_event::ChargerError{reported->errorCode, chargeEndText(*reported)});
    }
    return reaction;
}

ChargeEventReaction ChargeEventWatcher::deviceLost(const std::string& device) {
    if (deviceAway_) {
        return {};
    }
    deviceAway_ = true;
    return {{charge_event::DeviceLost{device}}, SleepLockChange::Keep};
}

ChargeEventReaction ChargeEventWatcher::deviceBack(const std::string& device, std::int64_t nowMs) {
    if (!deviceAway_) {
        return {};
    }
    deviceAway_ = false;
    // The loss was told: the silence is counted from the return.
    if (charge_) {
        charge_->lastFrameMs = nowMs;
    }
    return {{charge_event::DeviceBack{device}}, SleepLockChange::Keep};
}

ChargeEventReaction ChargeEventWatcher::lineClosed() {
    // A close ends the waiting for a lost device without its return.
    deviceAway_ = false;
    lineOpen_ = false;
    return holdSleep(false);
}

ChargeEventReaction ChargeEventWatcher::lineOpened(std::int64_t nowMs) {
    lineOpen_ = true;
    if (charge_) {
        // Time with the line closed must not count as silence.
        charge_->lastFrameMs = nowMs;
    }
    return holdSleep(charging());
}

ChargeEventReaction ChargeEventWatcher::tick(std::int64_t nowMs) {
    if (!charging() || !lineOpen_ || deviceAway_ || charge_->silenceTold ||
        nowMs - charge_->lastFrameMs < silenceMs_) {
        return {};
    }
    charge_->silenceTold = true;
    // Rounds to whole seconds: 1500 ms gives (1500 + 500) / 1000 = 2.
    return {{charge_event::Silent{(silenceMs_ + 500) / 1000}}, SleepLockChange::Keep};
}

} // namespace brevant
