#pragma once
// The words of a desktop notification for a charge event.

#include "charger/charge_event_watcher.h"

#include <QString>
#include <string>

namespace brevant {

struct NotificationText {
    QString summary;
    QString body;
    bool operator==(const NotificationText&) const = default;
};

// `portLabel`: the port the charge is on ("COM3"), named at the end of the
// charge's texts; empty: not named.
NotificationText notificationText(const ChargeEvent& event, const std::string& portLabel);

// "2 h 05 min", "12 min", "40 s": a charge's length, to the minute once it
// is past one.
QString durationText(double seconds);

} // namespace brevant
