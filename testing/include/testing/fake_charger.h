#pragma once
// The charger's end of a serial line: a pseudo-terminal whose device path
// stands in for the charger's serial device. The test holds only the
// charger's end (the master); the device end is closed at once, so the
// device looks free to Brevant, which opens it as it would a USB adapter,
// and no test touches a device of the machine.
//
// Given a link path, the charger is reached through that link, as a board
// is through its /dev/serial/by-id name: an unplug removes the link, and a
// plug-in makes a new pseudo-terminal and points the link at it.

#include <cerrno>
#include <cstddef>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace brevant::testing {

class FakeCharger {
  public:
    explicit FakeCharger(std::filesystem::path link = {}) : link_(std::move(link)) { plugIn(); }
    ~FakeCharger() { unplug(); }
    FakeCharger(const FakeCharger&) = delete;
    FakeCharger& operator=(const FakeCharger&) = delete;

    // The device Brevant opens, e.g. /dev/pts/3.
    const std::string& devicePath() const { return devicePath_; }
    // The name that stands for this charger: the link when there is one.
    std::string stablePath() const { return link_.empty() ? devicePath_ : link_.string(); }
    int master() const { return master_; }
    bool pluggedIn() const { return master_ >= 0; }

    // Writes all of `bytes`, waiting while the device's queue is full.
    void send(const std::string& bytes) const {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
            } else if (n < 0 && errno == EAGAIN) {
                pollfd room{master_, POLLOUT, 0};
                ::poll(&room, 1, -1);
            } else if (n < 0 && errno != EINTR) {
                throw std::runtime_error("write to the pseudo-terminal failed");
            }
        }
    }

    // The device disappears, as when the USB adapter is pulled out: its path
    // is gone and a reader of it sees the line hang up.
    void unplug() {
        if (master_ >= 0) {
            ::close(master_);
            master_ = -1;
        }
        if (!link_.empty()) {
            std::error_code ec;
            std::filesystem::remove(link_, ec);
        }
    }

    // A new pseudo-terminal; the link, if any, points at it.
    void plugIn() {
        if (master_ >= 0) {
            return;
        }
        char name[256] = {};
        int device = -1;
        if (::openpty(&master_, &device, name, nullptr, nullptr) != 0) {
            throw std::runtime_error("openpty failed");
        }
        ::close(device);
        // A program the test starts must not inherit the charger's end.
        ::fcntl(master_, F_SETFD, FD_CLOEXEC);
        devicePath_ = name;
        if (!link_.empty()) {
            // Made aside and renamed over: the link never names a wrong device.
            std::filesystem::create_directories(link_.parent_path());
            std::filesystem::path fresh = link_;
            fresh += ".new";
            std::filesystem::remove(fresh);
            std::filesystem::create_symlink(devicePath_, fresh);
            std::filesystem::rename(fresh, link_);
        }
    }

  private:
    std::filesystem::path link_;
    int master_ = -1;
    std::string devicePath_;
};

} // namespace brevant::testing
