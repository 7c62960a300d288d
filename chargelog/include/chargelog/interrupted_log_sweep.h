#pragma once
// finishInterruptedLogs on a thread of its own, so that a program's start-up
// never waits for it: reading a long log that was cut short takes seconds.
// The thread runs at the system's idle priority; it only takes time that
// nothing else wants.

#include "chargelog/interrupted_logs.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

namespace brevant {

class InterruptedLogSweep {
  public:
    // `done` is called on the sweep's thread with what it did, unless the
    // sweep was stopped first.
    using Done = std::function<void(const InterruptedLogSweepResult&)>;

    // Idle: the sweep's thread runs only when nothing else wants the
    // processor, as finishing old logs may well wait. A test that waits for
    // the sweep on a loaded machine asks for the normal priority.
    enum class Priority { Idle, Normal };
    InterruptedLogSweep(std::filesystem::path folder, Done done,
                        Priority priority = Priority::Idle);
    // Stops the sweep between rows or logs and waits for it: a log it was
    // finishing stays as it was, to be finished at the next start.
    ~InterruptedLogSweep();
    InterruptedLogSweep(const InterruptedLogSweep&) = delete;
    InterruptedLogSweep& operator=(const InterruptedLogSweep&) = delete;

  private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace brevant
