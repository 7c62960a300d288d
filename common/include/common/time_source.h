#pragma once
// Time as the program's parts see it: a monotonic clock, the wall clock, and
// timers on them. A program runs on the machine's clocks and its event
// loop's timers (eventLoopTime()). A test puts a source of its own in their
// place and moves time on itself, so that whatever waits for time to pass (a
// device looked for again, a long loss told, the log's second) happens when
// the test says so, however loaded the machine.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace brevant {

class Timer {
  public:
    virtual ~Timer() = default;
    // Runs the timer's action `interval` from now, and again every
    // `interval` after that unless the timer is a single-shot one. A start
    // of a running timer starts it anew.
    virtual void start(std::chrono::milliseconds interval) = 0;
    virtual void stop() = 0;
    virtual bool active() const = 0;
};

class TimeSource {
  public:
    virtual ~TimeSource() = default;
    // Milliseconds of a clock that never goes back: what durations and time
    // limits count.
    virtual std::int64_t monotonicMs() const = 0;
    // Milliseconds since 1970-01-01 UTC.
    virtual std::int64_t unixMs() const = 0;
    // `unixMs` on the local wall clock, counted from the epoch as if the
    // local time were UTC: what a charge's start is shown as and its log
    // named by. The machine's zone, unless a source has a zone of its own.
    virtual std::int64_t localWallClockMs(std::int64_t unixMs) const;
    // A stopped timer whose runs call `action` on this thread. The timer may
    // be destroyed from inside its own action.
    virtual std::unique_ptr<Timer> timer(std::function<void()> action, bool singleShot = false) = 0;
};

// The machine's clocks, and timers of the calling thread's event loop.
TimeSource& eventLoopTime();

// `unixMs` as local wall-clock milliseconds (counted from the epoch as if
// the local time were UTC), as a charge's start is shown to the user.
std::int64_t localWallClockMs(std::int64_t unixMs);

} // namespace brevant
