/*
 * Turns the board's calls and a timer's ticks into watcher input stamped with the monotonic clock,
 * and carries out what the watcher answers. These paths meet in react, which sends the
 * notifications and then changes the sleep lock. Notifications can also come straight from outside
 * through notify, which shares the same lazily made session bus object.
 */
#include "program_desktop.h"

#include "charger/decoded_status_frame.h"
#include "desktop/charge_event_text.h"
#include "desktop/desktop_notifications.h"
#include "desktop/sleep_inhibitor.h"

#include <QDBusConnection>
#include <algorithm>

namespace brevant {

ProgramDesktop::ProgramDesktop(std::chrono::milliseconds silence,
                               std::function<const ChargeAccumulator*()> accumulator,
                               TimeSource& time)
    : watcher_(silence.count()), accumulator_(std::move(accumulator)), time_(time) {
    // The interval is held between 10 ms and 1 s: a silence of 30 s would give 3 s and is cut to 1
    // s, one of 50 ms would give 5 ms and is raised to 10 ms.
    tick_ = time_.timer([this] { react(watcher_.tick(nowMs())); });
    // Often enough that a silence is told within a tenth of its length.
    tick_->start(
        std::clamp(silence / 10, std::chrono::milliseconds(10), std::chrono::milliseconds(1000)));
}

// Defined here because the header only declares the notification and inhibitor classes, and their
// unique_ptrs need the complete types to delete them.
ProgramDesktop::~ProgramDesktop() = default;

void ProgramDesktop::chargeStarted(const ChargeSidecar&, const std::optional<ChargeLogPaths>&) {
    react(watcher_.chargeStarted(nowMs()));
}

void ProgramDesktop::statusFrameCut(const DecodedStatusFrame& frame, const ChargeRow*) {
    const std::optional<ChargeEnd> reported = chargerReportedEnd(frame);
    std::optional<double> capacityMah;
    // Summed up only for the frames that report completion.
    if (reported && reported->kind == ChargeEndKind::Completed) {
        // Without a callback, or without running totals, the capacity stays empty and the
        // completion is still passed on. Only the capacity is used from this summary.
        if (const ChargeAccumulator* totals = accumulator_ ? accumulator_() : nullptr) {
            capacityMah = totals->summary(ChargeStop::ProgramExit).capacityMah;
        }
    }
    react(watcher_.statusFrame(reported, capacityMah, nowMs()));
}

void ProgramDesktop::linkEvent(const LinkEvent& event) {
    // The other kinds of link event cause no reaction here.
    if (event.kind == LinkEvent::Kind::Waiting) {
        react(watcher_.deviceLost(event.device));
    } else if (event.kind == LinkEvent::Kind::Back) {
        react(watcher_.deviceBack(event.device, nowMs()));
    }
}

void ProgramDesktop::lineClosed() {
    react(watcher_.lineClosed());
}

void ProgramDesktop::lineOpened(const std::string& portLabel, const std::string&) {
    // Stored before react, since tell puts the label into the text of any event that comes out.
    portLabel_ = portLabel;
    react(watcher_.lineOpened(nowMs()));
}

void ProgramDesktop::react(const ChargeEventReaction& reaction) {
    for (const ChargeEvent& event : reaction.events) {
        tell(event);
    }
    if (reaction.sleepLock == SleepLockChange::Keep) {
        return;
    }
    if (!inhibitor_) {
        // With no inhibitor nothing was ever taken, so a release need not connect to the system
        // bus.
        if (reaction.sleepLock == SleepLockChange::Release) {
            return;
        }
        inhibitor_ = std::make_unique<SleepInhibitor>(QDBusConnection::systemBus(), warn_);
    }
    if (reaction.sleepLock == SleepLockChange::Take) {
        inhibitor_->take();
    } else {
        inhibitor_->release();
    }
}

void ProgramDesktop::tell(const ChargeEvent& event) {
    const NotificationText text = notificationText(event, portLabel_);
    notify(text.summary, text.body);
}

void ProgramDesktop::notify(const QString& summary, const QString& body) {
    if (!notifications_) {
        notifications_ =
            std::make_unique<DesktopNotifications>(QDBusConnection::sessionBus(), warn_);
    }
    notifications_->notify(summary, body);
}

std::int64_t ProgramDesktop::nowMs() const {
    return time_.monotonicMs();
}

} // namespace brevant
