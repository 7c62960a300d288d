#pragma once
// A bus of the test's own: a dbus-daemon with a configuration written by the
// test (no service activation, so no real service starts on it), killed
// when the object goes and, should the test crash, with the test's process.

#include <QString>
#include <filesystem>
#include <sys/types.h>

namespace brevant::testing {

class PrivateBus {
  public:
    // Starts the daemon in `folder` and waits until it takes connections.
    explicit PrivateBus(const std::filesystem::path& folder);
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // What DBUS_SESSION_BUS_ADDRESS or DBUS_SYSTEM_BUS_ADDRESS would hold.
    const QString& address() const { return address_; }

  private:
    pid_t daemon_ = -1;
    QString address_;
};

} // namespace brevant::testing
