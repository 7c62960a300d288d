/*
 * Finishes a folder's interrupted logs on a thread of its own, which the constructor starts and
 * the destructor stops and joins.
 */
#include "chargelog/interrupted_log_sweep.h"

#include <pthread.h>
#include <sched.h>

namespace brevant {

InterruptedLogSweep::InterruptedLogSweep(std::filesystem::path folder, Done done, Priority priority)
    : thread_([this, folder = std::move(folder), done = std::move(done), priority] {
          // Where the idle class is refused, the thread simply runs at the
          // normal priority.
          if (priority == Priority::Idle) {
              sched_param none{};
              ::pthread_setschedparam(::pthread_self(), SCHED_IDLE, &none);
          }
          const auto stopRequested = [this] { return stop_.load(std::memory_order_relaxed); };
          const InterruptedLogSweepResult result = finishInterruptedLogs(folder, stopRequested);
          // Runs on the sweep's thread, and not once a stop is requested. It must not destroy the
          // sweep, since the thread would then join itself.
          if (!stopRequested() && done) {
              done(result);
          }
      }) {}

InterruptedLogSweep::~InterruptedLogSweep() {
    stop_.store(true, std::memory_order_relaxed);
    thread_.join();
}

} // namespace brevant
