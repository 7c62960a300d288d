#pragma once
// A lock that keeps the machine from suspending, from logind on the system
// bus (org.freedesktop.login1.Manager.Inhibit, "sleep", mode "block"). The
// lock is the file descriptor logind hands back: it holds while the
// descriptor is open, and logind has no call to let it go.
//
// The request is sent without waiting for its reply. A release (or a new
// take) before the reply has come closes the descriptor the reply brings.
// A missing bus or service only warns.

#include "desktop/bus_warning.h"

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <cstdint>
#include <memory>

namespace brevant {

class SleepInhibitor {
  public:
    // `bus`: the system bus, or a test's.
    explicit SleepInhibitor(QDBusConnection bus, BusWarning warn = warnOnce());
    // Lets go of the lock.
    ~SleepInhibitor();
    SleepInhibitor(const SleepInhibitor&) = delete;
    SleepInhibitor& operator=(const SleepInhibitor&) = delete;

    // Asks for a new lock; one held (or asked for) before is let go.
    void take();
    void release();

    // The lock has come and is held.
    bool held() const { return lock_.isValid(); }

  private:
    void warn(const QString& message);

    QDBusConnection bus_;
    BusWarning warn_;
    bool warned_ = false;
    std::uint64_t requests_ = 0;
    std::uint64_t wanted_ = 0; // the request whose lock is kept; 0: none
    QDBusUnixFileDescriptor lock_;
    std::unique_ptr<QObject> replies_;
};

} // namespace brevant
