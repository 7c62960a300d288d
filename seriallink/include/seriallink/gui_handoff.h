#pragma once
// Synchronous calls from a worker thread into the GUI thread.
//
// A worker posts the call to the GUI thread's event loop and waits until it
// has returned, so the call runs like any other handler: one at a time, in
// posting order, and served by every event loop of that thread (modal dialogs
// and message boxes included). An exception leaving the call is given to the
// error report right there; no exception crosses the event loop.
//
// Calls pass through a Gate, one per connection. Closing the gate (GUI
// thread) releases a worker that waits for a call not yet started, without
// running it, and refuses later calls; a call already running finishes. So a
// GUI thread that closes a gate can then join the worker, unless it is
// itself inside a call of that gate (gate.running()), where the worker is
// waiting for it to return.

#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

namespace brevant {

using ErrorReport = std::function<void(std::exception_ptr)>;

class GuiHandoff {
  public:
    class Gate {
      public:
        // True while a call through this gate runs on the GUI thread.
        bool running() const;
        bool closed() const;

      private:
        friend class GuiHandoff;
        mutable std::mutex mutex_;
        std::condition_variable changed_;
        bool closed_ = false;
        bool running_ = false;
    };

    // Create on the GUI thread: calls run in the thread that creates it.
    GuiHandoff();
    ~GuiHandoff();
    GuiHandoff(const GuiHandoff&) = delete;
    GuiHandoff& operator=(const GuiHandoff&) = delete;

    // Shows an exception that left a call (the application's default error
    // report). Without one the text goes to standard error.
    void setErrorReport(ErrorReport report);

    std::shared_ptr<Gate> openGate() const;
    static void closeGate(Gate& gate);

    // Worker side: runs `call` on the GUI thread and waits until it has
    // returned. Returns false, without running it, when the gate is or gets
    // closed first. Called on the GUI thread itself, runs `call` directly.
    bool call(const std::shared_ptr<Gate>& gate, const std::function<void()>& call);

    // Fire and forget: runs `call` on the GUI thread later, unless this
    // object is gone by then.
    void post(std::function<void()> call);

    // Passes an exception to the error report (GUI thread).
    void report(std::exception_ptr error) const;

  private:
    class Receiver;

    void runGuarded(const std::function<void()>& call) const;
    void postToGui(std::function<void()> call);

    std::unique_ptr<Receiver> context_;
    ErrorReport report_;
};

} // namespace brevant
