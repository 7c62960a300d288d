#pragma once
// The serial port the charger is connected to: probe, open and close of a
// numbered port, reception on a
// thread of its own into the trace and frame extraction, and the hand-off of
// complete frames to the GUI thread.
//
// Everything is called on the GUI thread, the thread that creates the port.
// The reception thread hands each batch of received bytes to the GUI thread
// and waits until frame extraction has cut it there, so the frame handlers
// run on the GUI thread; handOff() then simply runs its call.
//
// Closing never deadlocks: a close releases a reception thread that waits
// for a hand-off not yet started (the frame is dropped like any open frame
// at a close), and a close from inside a frame handler leaves the reception
// thread to finish once the handler returns. An open that follows such a
// close starts reading only after that thread has left frame extraction.

#include "seriallink/gui_handoff.h"
#include "seriallink/trace_recorder.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace brevant {

class FrameExtraction;
class PortTable;

class SerialPort {
  public:
    // Reception wakes at least this often, for the frame time limit.
    static constexpr int kPollMilliseconds = 50;
    // Reception passes that find bytes start at most this often.
    static constexpr int kMinPassMilliseconds = 20;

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
    // a frame handler, and a device lost while open.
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
    // Bytes read from the device since this object was made, counted before
    // they are handed to the GUI thread.
    std::uint64_t bytesReceived() const { return bytesReceived_.load(std::memory_order_relaxed); }
    bool tracing() const { return trace_.tracing(); }

    // Runs `call` on the GUI thread and returns when it has; on the GUI
    // thread itself (where the frame handlers run) it runs directly. From
    // another thread it returns false, without running it, when the port
    // closed first.
    bool handOff(const std::function<void()>& call);

  private:
    struct Connection;

    void receive(Connection& connection);
    // The connection whose reception thread this is, if any.
    static thread_local Connection* tlsConnection_;
    void deviceLost(std::uint64_t id, const std::string& path);
    void reapFinished();
    void pauseAfterPass(Connection& connection, std::chrono::steady_clock::time_point passStart);

    PortTable& ports_;
    FrameExtraction& extraction_;
    TraceRecorder trace_;
    GuiHandoff handoff_;
    std::shared_ptr<GuiHandoff::Gate> directGate_;
    int comNumber_ = 1;
    std::uint64_t lastId_ = 0;
    std::atomic<std::uint64_t> bytesReceived_{0};
    std::shared_ptr<Connection> current_;
    // Connections closed from inside their own hand-off, whose threads are
    // still finishing.
    std::vector<std::shared_ptr<Connection>> retired_;
};

} // namespace brevant
