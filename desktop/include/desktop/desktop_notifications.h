#pragma once
// Desktop notifications through the notification service of the session
// bus (org.freedesktop.Notifications), as app "Brevant" with the icon
// "brevant". Calls are sent without waiting for their reply, so the GUI
// thread never waits for the bus; a missing bus or service only warns.

#include "desktop/bus_warning.h"

#include <QDBusConnection>
#include <QObject>
#include <memory>

namespace brevant {

class DesktopNotifications {
  public:
    // `bus`: the session bus, or a test's. `warn` is told, once, of a bus or
    // service that is not there.
    explicit DesktopNotifications(QDBusConnection bus, BusWarning warn = warnOnce());
    ~DesktopNotifications();
    DesktopNotifications(const DesktopNotifications&) = delete;
    DesktopNotifications& operator=(const DesktopNotifications&) = delete;

    void notify(const QString& summary, const QString& body);

  private:
    void warn(const QString& message);

    QDBusConnection bus_;
    BusWarning warn_;
    bool warned_ = false;
    // Owns the replies awaited: none is handled after the destructor.
    std::unique_ptr<QObject> replies_;
};

} // namespace brevant
