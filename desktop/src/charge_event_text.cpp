/*
 * Turns a charge event into the summary and body of a notification. The event is a variant whose
 * alternatives are tried in turn; charge texts end with the port, device texts give the device
 * instead.
 */
#include "desktop/charge_event_text.h"

#include <algorithm>
#include <cmath>

namespace brevant {
namespace {

QString completionText(const charge_event::Completed& completed) {
    if (completed.capacityMah) {
        return QString("%1 mAh in %2")
            .arg(std::llround(*completed.capacityMah))
            .arg(durationText(completed.durationSeconds));
    }
    // Not logged: the capacity is not known.
    return "After " + durationText(completed.durationSeconds);
}

} // namespace

QString durationText(double seconds) {
    // Rounds down and stops at zero; NaN becomes 0 too, since max keeps its first argument.
    const auto whole = static_cast<long long>(std::max(0.0, std::floor(seconds)));
    if (whole >= 3600) {
        // Minutes are padded to two digits: 7500 s gives 2 h and 1500 / 60 = 25 min, 7500 - 1200 s
        // gives "1 h 45 min".
        return QString("%1 h %2 min").arg(whole / 3600).arg(whole % 3600 / 60, 2, 10, QChar('0'));
    }
    if (whole >= 60) {
        return QString("%1 min").arg(whole / 60);
    }
    return QString("%1 s").arg(whole);
}

NotificationText notificationText(const ChargeEvent& event, const std::string& portLabel) {
    const QString onPort =
        portLabel.empty() ? QString() : " on " + QString::fromStdString(portLabel);
    if (const auto* completed = std::get_if<charge_event::Completed>(&event)) {
        return {"Charge completed", completionText(*completed) + onPort};
    }
    if (const auto* error = std::get_if<charge_event::ChargerError>(&event)) {
        return {"Charger error", QString::fromStdString(error->text) + onPort};
    }
    if (const auto* lost = std::get_if<charge_event::DeviceLost>(&event)) {
        return {"Charger device lost", QString::fromStdString(lost->device)};
    }
    if (const auto* back = std::get_if<charge_event::DeviceBack>(&event)) {
        return {"Charger device back", QString::fromStdString(back->device)};
    }
    // The last alternative is taken unchecked: a new event type without its own branch above would
    // make std::get throw.
    const auto& silent = std::get<charge_event::Silent>(event);
    return {"No data from the charger", QString("No frame for %1 s").arg(silent.seconds) + onPort};
}

} // namespace brevant
