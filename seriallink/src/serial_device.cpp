#include "seriallink/serial_device.h"

#include "common/errors.h"
#include "common/system_error_text.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace brevant {

namespace {

std::string groupOwning(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return {};
    }
    std::string buffer(4096, '\0');
    struct group entry {};
    struct group* found = nullptr;
    if (::getgrgid_r(st.st_gid, &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr) {
        return std::to_string(st.st_gid);
    }
    return found->gr_name;
}

// Applies the fixed line settings. Returns 0 or the errno of the failing call.
int configureLine(int fd) {
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) {
        return errno;
    }
    // Binary and raw: no translation of CR or LF, no parity check, NUL bytes
    // kept, no echo, no signals, reads return what is there.
    ::cfmakeraw(&tio);
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK);
    tio.c_iflag |= IGNBRK;
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS | HUPCL);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    // With O_NONBLOCK an empty queue then reads as EAGAIN, and a read of 0
    // bytes means only one thing: the device hung up (VMIN 0 would also
    // read 0 when nothing is queued).
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    if (::cfsetispeed(&tio, B115200) != 0 || ::cfsetospeed(&tio, B115200) != 0) {
        return errno;
    }
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
        return errno;
    }
    int lines = TIOCM_DTR | TIOCM_RTS;
    if (::ioctl(fd, TIOCMBIS, &lines) != 0 && errno != ENOTTY && errno != EINVAL) {
        // A pseudo-terminal has no modem lines; anything else is a real fault.
        return errno;
    }
    // Bytes that waited in the driver before this open belong to no
    // connection of ours.
    ::tcflush(fd, TCIFLUSH);
    return 0;
}

} // namespace

std::string openErrorText(int error, const std::string& path) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENXIO:
    case ENODEV:
        return kBadIdText;
    case EBUSY:
    case EWOULDBLOCK:
        return kAlreadyOpenText;
    case EACCES:
    case EPERM: {
        std::string group = groupOwning(path);
        if (group.empty()) {
            return "No permission to open " + path;
        }
        return "No permission to open " + path + ": add your user to the group \"" + group +
               "\" that owns it (sudo usermod -aG " + group + " $USER) and log in again";
    }
    default:
        return path + ": " + systemErrorText(error);
    }
}

std::string notASerialDeviceText(const std::string& path) {
    return path + ": not a serial device";
}

SerialDevice SerialDevice::open(const std::string& path) {
    // The port table's path may name anything by now, through a link in a
    // folder others can write: what is no character device is refused before
    // it is opened, so that a FIFO's writer is not woken and a file is not
    // touched. The link itself is expected (a by-id name) and followed.
    struct stat target {};
    if (::stat(path.c_str(), &target) != 0) {
        throw EPortError(openErrorText(errno, path));
    }
    if (!S_ISCHR(target.st_mode)) {
        throw EPortError(notASerialDeviceText(path));
    }
    // O_NONBLOCK: should the path have been swapped since, the open of a
    // FIFO still returns at once, and the checks below refuse it.
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        throw EPortError(openErrorText(errno, path));
    }
    auto fail = [&](int error) {
        ::close(fd);
        throw EPortError(openErrorText(error, path));
    };
    // A character device that is no terminal (/dev/zero, a sound card) has
    // no line to set.
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) {
        fail(errno);
    }
    if (!S_ISCHR(opened.st_mode) || ::isatty(fd) == 0) {
        ::close(fd);
        throw EPortError(notASerialDeviceText(path));
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        fail(errno == EWOULDBLOCK ? EBUSY : errno);
    }
    // Root passes TIOCEXCL, so a program that holds the device exclusively
    // without a lock is recognised by its flag rather than disturbed.
    int exclusive = 0;
    if (::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0) {
        fail(EBUSY);
    }
    if (::ioctl(fd, TIOCEXCL) != 0) {
        fail(errno);
    }
    if (int error = configureLine(fd); error != 0) {
        ::ioctl(fd, TIOCNXCL);
        fail(error);
    }
    return SerialDevice(fd, path);
}

SerialDevice::SerialDevice(SerialDevice&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

SerialDevice& SerialDevice::operator=(SerialDevice&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

void SerialDevice::close() noexcept {
    if (fd_ < 0) {
        return;
    }
    ::tcflush(fd_, TCIOFLUSH);
    // The exclusive flag would otherwise outlive us on a pseudo-terminal
    // whose other side stays open.
    ::ioctl(fd_, TIOCNXCL);
    ::close(fd_);
    fd_ = -1;
}

} // namespace brevant
