#pragma once
// One serial device opened the way the charger's line needs it: exclusively,
// raw 115200 8N1 without any flow control, DTR and RTS raised.

#include <string>

namespace brevant {

inline constexpr char kBadIdText[] = "ie_BadId - Specified comport doesn't exist";
inline constexpr char kAlreadyOpenText[] = "ie_Open - device already open";

class SerialDevice {
  public:
    SerialDevice() = default;
    ~SerialDevice() { close(); }
    SerialDevice(SerialDevice&& other) noexcept;
    SerialDevice& operator=(SerialDevice&& other) noexcept;
    SerialDevice(const SerialDevice&) = delete;
    SerialDevice& operator=(const SerialDevice&) = delete;

    // Opens `path` non-blocking, locks it against every other opener (flock,
    // which also holds against root, and TIOCEXCL against programs that do not
    // lock), sets the line and raises DTR and RTS. Raises EPortError with the
    // user's text; nothing stays open after a failure. What is no terminal
    // (a FIFO, a file, a folder, /dev/zero) is refused with
    // notASerialDeviceText() without waiting; a path that names nothing (a
    // dangling link) is kBadIdText.
    static SerialDevice open(const std::string& path);

    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }

    // Discards what is queued in either direction, then closes. Safe to call
    // when closed.
    void close() noexcept;

  private:
    SerialDevice(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

    int fd_ = -1;
    std::string path_;
};

// "<path>: not a serial device".
std::string notASerialDeviceText(const std::string& path);

// The text an open failure with `error` (an errno value) shows for `path`.
std::string openErrorText(int error, const std::string& path);

} // namespace brevant
