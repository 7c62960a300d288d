#pragma once
// One simulated board as it sends: a StartFrame once the monitor has its
// line open, then StatusFrames at the chosen pace until the monitor closes
// it, with the line faults and unplugs asked for; the next open, of a fresh
// terminal behind the same link, gets a charge of its own.
//
// A board never waits itself: a loop that serves many boards from one
// thread steps it when its time comes or its line has news, and it says
// when it wants to be stepped next. So a run of many boards at line rate
// costs little more than one.

#include "charger_sim/sim_options.h"

#include <chrono>
#include <deque>
#include <iosfwd>
#include <optional>
#include <poll.h>
#include <random>
#include <string>

namespace brevant::sim {

class SimLine;

using Clock = std::chrono::steady_clock;

struct Totals {
    long frames = 0;
    long unplugs = 0;
    long framesWhileUnplugged = 0; // fell due while the line was out
    double scheduleSeconds = 0;    // what the frames needed at their pace
    double sendingSeconds = 0;     // what they took
    double maxLagSeconds = 0;
    // Writes the monitor held up by not reading: a frame late for this
    // reason is the monitor's doing, any other lateness the machine's.
    long holdUps = 0;
    double longestHoldUpSeconds = 0;
};

// The unplugs still to come over the whole run, whatever charges it holds.
struct UnplugPlan {
    Clock::duration every{}; // connected time before an unplug; zero: none
    Clock::duration pause{};
    std::optional<long> left;

    static UnplugPlan of(const Options& o);
    bool due() const { return every > Clock::duration::zero() && (!left || *left > 0); }
};

class SimBoard {
  public:
    // On the pseudo-terminal `line`; `name` is how the messages call the line
    // ("port 3"), `prefix` leads each message ("charger-sim: ").
    SimBoard(SimLine& line, std::string name, std::string prefix, const Options& o, unsigned seed);
    // On a serial device of the machine, `fd`, which is always open.
    SimBoard(int fd, std::string name, std::string prefix, const Options& o, unsigned seed);

    // The descriptor to watch (fd -1: none) and whether for room to write.
    pollfd watch() const;
    // Goes as far as it can at `now`; `revents` is what the watch reported.
    // The time by which it wants to be stepped again.
    Clock::time_point step(Clock::time_point now, short revents);

    // A write or the line failed, as told on standard error; nothing more
    // is sent.
    bool failed() const { return state_ == State::Failed; }
    const Totals& totals() const { return totals_; }

  private:
    enum class State {
        Waiting,   // for the monitor to hold the line open
        Starting,  // the StartFrame goes out
        Charging,  // StatusFrames go out
        Unplugged, // the line is out until backAt_
        Failed,
    };
    enum class Flush { Done, Blocked, Closed, Failed };
    struct PendingFrame {
        std::size_t end; // in pending_
        Clock::time_point due;
        const char* fault; // nullptr: none
    };

    // A pass of step(); `again` when the board moved on and can go further.
    Clock::time_point stepOnce(Clock::time_point now, short revents, bool& again);
    Clock::time_point waitForMonitor(Clock::time_point now, bool& again);
    Clock::time_point charge(Clock::time_point now, bool& again);
    Clock::time_point dueOf(long frame) const;
    Clock::time_point writeDueOf(long frame) const;
    void queueDueFrames(Clock::time_point now);
    Flush flush();
    void frameSent(const PendingFrame& frame, Clock::time_point now);
    void closed();
    void renewLine();
    void fail(const std::string& what);
    void unplug(Clock::time_point now);
    long firstFrameAfterReplug(Clock::time_point now);
    void scheduleUnplug(Clock::time_point now);
    int fd() const;
    std::ostream& out() const;

    SimLine* line_ = nullptr;
    int deviceFd_ = -1;
    std::string name_;
    std::string prefix_;
    const Options& o_;
    std::mt19937 random_;
    UnplugPlan plan_;
    Totals totals_;

    State state_ = State::Waiting;
    bool returning_ = false; // Waiting after an unplug: the same charge goes on
    std::optional<Clock::time_point> openSince_;
    Clock::time_point start_;
    long next_ = 0; // the next StatusFrame's number in this charge
    int lastState_ = -1;
    std::string pending_;
    std::size_t written_ = 0;
    std::optional<Clock::time_point> heldUpSince_; // the line's queue was full
    std::deque<PendingFrame> frames_;              // in pending_, not all written yet
    bool silenceAfterPending_ = false;
    std::optional<Clock::time_point> quietUntil_;
    std::optional<Clock::time_point> unplugAt_;
    Clock::time_point backAt_;
};

} // namespace brevant::sim
