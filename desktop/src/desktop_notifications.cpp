/*
 * Sends notifications as asynchronous D-Bus calls and handles the replies later, just to learn of
 * errors. A missing connection and a failed reply end in the same warning, which is passed on once
 * per object.
 */
#include "desktop/desktop_notifications.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QStringList>
#include <QVariantMap>

namespace brevant {

DesktopNotifications::DesktopNotifications(QDBusConnection bus, BusWarning warn)
    : bus_(std::move(bus)), warn_(std::move(warn)), replies_(std::make_unique<QObject>()) {}

DesktopNotifications::~DesktopNotifications() = default;

void DesktopNotifications::notify(const QString& summary, const QString& body) {
    if (!bus_.isConnected()) {
        warn("no session bus, desktop notifications are not shown");
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.Notifications",
                                                       "/org/freedesktop/Notifications",
                                                       "org.freedesktop.Notifications", "Notify");
    // Order and types must match the service's Notify signature. The unsigned 0 replaces no
    // earlier notification, and -1 leaves the display time to the service.
    call << QString("Brevant") << 0u << QString("brevant") << summary << body << QStringList()
         << QVariantMap() << -1;
    // Owned by replies_, so a pending watcher dies with it and its handler cannot use a destroyed
    // object.
    auto* reply = new QDBusPendingCallWatcher(bus_.asyncCall(call), replies_.get());
    QObject::connect(reply, &QDBusPendingCallWatcher::finished, replies_.get(),
                     [this](QDBusPendingCallWatcher* finished) {
                         if (finished->isError()) {
                             warn("desktop notifications are not shown: " +
                                  finished->error().message());
                         }
                         // Deleted later because the watcher is still emitting its signal here.
                         finished->deleteLater();
                     });
}

void DesktopNotifications::warn(const QString& message) {
    // Calling an empty std::function would throw.
    if (!warned_ && warn_) {
        warned_ = true;
        warn_(message);
    }
}

} // namespace brevant
