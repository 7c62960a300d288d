#pragma once
// The serial port the charger is connected to: probe, open and close of a
// numbered port, and reception into the trace and frame extraction.
//
// Everything runs on the thread that creates the port, the GUI thread: the
// device is read from that thread's event loop, so every event loop of it
// (modal dialogs and error boxes included) keeps reading, and the frame
// handlers are called directly from there. While a handler runs (an error
// box it raised is open), bytes are still read, traced and cut; the frames
// wait in the extraction's queue and reach the handlers after it returns.
//
// A close (also from inside a frame handler) stops reading at once: no frame
// of a closed connection reaches a handler afterwards, except the one whose
// handler is running.

#include "seriallink/trace_recorder.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace brevant {

class FrameExtraction;
class PortTable;

using ErrorReport = std::function<void(std::exception_ptr)>;

class SerialPort {
  public:
    // A read that found bytes is followed by a pause of this length before
    // the device is watched again, so that each read takes a batch of frames.
    static constexpr int kMinPassMilliseconds = 20;
    // How often an open frame's time limit is checked.
    static constexpr int kTimeLimitCheckMilliseconds = 50;

    // `traceDirectory`: where "APRO.TRC" is written; empty means the current
    // working directory.
    SerialPort(PortTable& ports, FrameExtraction& extraction,
               std::filesystem::path traceDirectory = {});
    // Closes an open port; a trace that cannot be written then is dropped.
    // Must not run inside a frame handler.
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    int portNumber() const { return comNumber_; }
    void setPortNumber(int number) { comNumber_ = number; }

    // Shows the errors that arise off the caller's stack: an exception from
    // a frame handler, frames dropped while a handler was busy, and a device
    // lost while open. Without one the text goes to standard error.
    void setErrorReport(ErrorReport report);

    // A trial open of exactly what open() would open for `number`.
    bool probe(int number) const;

    // Opens port ComNumber(). Raises EPortError ("ie_BadId - ...", "ie_Open
    // - ...", a permission text, or the system's text); the port then stays
    // closed and tracing as it was. Opening an open port does nothing.
    void open();

    // Writes the trace of the first connection, then stops reception and
    // closes the device. A trace file that cannot be written raises
    // EFileError and leaves the port open; the next close completes. Closing
    // a closed port does nothing.
    void close();

    bool isOpen() const { return current_ != nullptr; }
    // Bytes read from the device since this object was made.
    std::uint64_t bytesReceived() const { return bytesReceived_; }
    bool tracing() const { return trace_.tracing(); }

  private:
    struct Connection;

    void readDevice(const std::shared_ptr<Connection>& connection);
    void cutAndHandOff(std::span<const std::uint8_t> bytes);
    void deviceLost(const std::shared_ptr<Connection>& connection);
    void report(std::exception_ptr error) const;

    PortTable& ports_;
    FrameExtraction& extraction_;
    TraceRecorder trace_;
    ErrorReport report_;
    int comNumber_ = 1;
    std::uint64_t bytesReceived_ = 0;
    std::shared_ptr<Connection> current_;
};

} // namespace brevant
