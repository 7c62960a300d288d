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
//
// The port is polite to other programs: it opens nothing until open(), and
// open() refuses a device that another process holds open or has locked
// (UUCP lock files), and locks the device itself while it holds it.
//
// When a device opened under a name that stands for one board goes away
// (the adapter is pulled out), the port waits for that name to come back and
// opens it again by itself. The connection goes on as one: the trace goes
// on, frames queued before the loss are still handed over, and only the
// frame the loss cut short is dropped.

#include "common/time_source.h"
#include "seriallink/trace_recorder.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <span>
#include <string>

namespace brevant {

class FrameExtraction;
class PortTable;

using ErrorReport = std::function<void(std::exception_ptr)>;

// What the port says about a device that went away and came back.
struct LinkEvent {
    enum class Kind {
        Waiting,   // the device went away; the port waits for it
        StillAway, // it has been away for the long-loss time (once per loss)
        Back,      // it is open again
        Ended,     // the waiting ended without it (a close)
        // It was opened without a lock file of Brevant's: another user's
        // stale lock is in the way (told once a device and port).
        StaleLockInTheWay,
    };
    Kind kind;
    std::string device;
    std::string staleLock; // StaleLockInTheWay: the lock file
};
using LinkEventHandler = std::function<void(const LinkEvent&)>;

class SerialPort {
  public:
    // A read that found bytes is followed by a pause of this length before
    // the device is watched again, so that each read takes a batch of frames.
    static constexpr int kMinPassMilliseconds = 20;
    // How often an open frame's time limit is checked.
    static constexpr int kTimeLimitCheckMilliseconds = 50;
    // How often a device that went away is looked for.
    static constexpr int kReconnectPollMilliseconds = 250;
    // A loss that lasts this long is told once.
    static constexpr std::chrono::milliseconds kLongLoss{30000};

    // `traceDirectory`: where "APRO.TRC" is written; empty means the current
    // working directory. `time`: what the looking for a device that went
    // away, the long loss and the open frame's time limit wait on.
    SerialPort(PortTable& ports, FrameExtraction& extraction,
               std::filesystem::path traceDirectory = {}, TimeSource& time = eventLoopTime());
    // Closes an open port; a trace that cannot be written then is dropped.
    // Must not run inside a frame handler.
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    int portNumber() const { return comNumber_; }
    void setPortNumber(int number) { comNumber_ = number; }

    // Shows the errors that arise off the caller's stack: an exception from
    // a frame handler (unless a frame failure report is set), frames dropped
    // while a handler was busy (unless that is told elsewhere), and a device
    // lost while open. Without one the text goes to standard error.
    void setErrorReport(ErrorReport report);
    // Takes the exceptions of the frame handlers instead. From the failure
    // on, no frame reaches a handler: the frames are still read, traced and
    // cut, and wait in order until releaseFrames(), which the report calls
    // once the failure has been told (also from inside the report itself).
    void setFrameFailureReport(ErrorReport report);
    void releaseFrames();
    bool framesHeld() const;
    // Told the number of the oldest waiting frames that were dropped because
    // the queue was full, instead of the error report.
    void setDroppedFramesReport(std::function<void(std::uint64_t count)> report);
    // Told when the open device goes away, stays away long, and comes back.
    void setLinkEvents(LinkEventHandler handler);
    void setLongLoss(std::chrono::milliseconds after) { longLoss_ = after; }
    std::chrono::milliseconds longLoss() const { return longLoss_; }

    // Opens port portNumber(). Raises EPortError ("ie_BadId - ...", "ie_Open
    // - ..." also when another program holds or has locked the device, a
    // permission text, or the system's text); the port then stays closed and
    // tracing as it was. Opening an open port does nothing; opening while
    // waiting for a device that went away ends the waiting first.
    void open();

    // Writes the trace of the first connection, then stops reception and
    // closes the device (or ends the waiting for it). A trace file that
    // cannot be written raises EFileError and leaves the port as it was;
    // the next close completes. Closing a closed port does nothing.
    void close();

    bool isOpen() const { return current_ != nullptr; }
    // Waiting for the device that went away; the device it waits for.
    bool waiting() const { return awaited_ != nullptr; }
    std::string awaitedDevice() const;
    // How often the awaited device has been looked for since this object
    // was made.
    std::uint64_t reconnectAttempts() const { return reconnectAttempts_; }
    // Bytes read from the device since this object was made.
    std::uint64_t bytesReceived() const { return bytesReceived_; }
    // How the open device is watched, for a test's failure message: its
    // notifier on or off, the pause after a read running or not.
    std::string watchState() const;
    bool tracing() const { return trace_.tracing(); }

  private:
    struct Connection;
    struct Awaited;

    std::shared_ptr<Connection> openLine(const std::string& path) const;
    void watch(const std::shared_ptr<Connection>& connection);
    void readDevice(const std::shared_ptr<Connection>& connection);
    void cutAndHandOff(std::span<const std::uint8_t> bytes);
    void frameFailed(std::exception_ptr error);
    void deviceLost(const std::shared_ptr<Connection>& connection);
    void awaitDevice(const std::shared_ptr<Connection>& connection);
    void lookForAwaitedDevice();
    void tell(LinkEvent::Kind kind, const std::string& device) const;
    void tellStaleLocks(const Connection& connection);
    void report(std::exception_ptr error) const;

    PortTable& ports_;
    FrameExtraction& extraction_;
    TimeSource& time_;
    TraceRecorder trace_;
    ErrorReport report_;
    ErrorReport frameFailureReport_;
    std::function<void(std::uint64_t)> droppedFramesReport_;
    bool reportingFrameFailure_ = false;
    LinkEventHandler linkEvents_;
    std::chrono::milliseconds longLoss_ = kLongLoss;
    int comNumber_ = 1;
    std::uint64_t bytesReceived_ = 0;
    std::uint64_t reconnectAttempts_ = 0;
    std::shared_ptr<Connection> current_;
    std::unique_ptr<Awaited> awaited_;
    std::set<std::string> staleLocksTold_; // device and lock file
};

} // namespace brevant
