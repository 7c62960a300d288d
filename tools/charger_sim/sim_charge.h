#pragma once
// One charge as the board sends it: a StartFrame, then StatusFrames at the
// chosen pace until the monitor closes the port or the run ends, with the
// line faults and unplugs asked for.

#include "charger_sim/sim_options.h"

#include <chrono>
#include <csignal>
#include <optional>
#include <random>

namespace brevant::sim {

class SimLine;

using Clock = std::chrono::steady_clock;

enum class SendResult {
    Sent,
    Closed,  // the monitor closed the port
    Stopped, // a signal asked to end
    Failed,  // a write failed; errno tells why
    Back,    // the line was unplugged and the monitor has it open again
};

struct Totals {
    long frames = 0;
    long unplugs = 0;
    long framesWhileUnplugged = 0; // fell due while the line was out
    double scheduleSeconds = 0;    // what the frames needed at their pace
    double sendingSeconds = 0;     // what they took
    double maxLagSeconds = 0;
};

// The unplugs still to come over the whole run, whatever charges it holds.
struct UnplugPlan {
    Clock::duration every{}; // connected time before an unplug; zero: none
    Clock::duration pause{};
    std::optional<long> left;

    static UnplugPlan of(const Options& o);
    bool due() const { return every > Clock::duration::zero() && (!left || *left > 0); }
};

class ChargeRun {
  public:
    // On the pseudo-terminal line, which the plan may unplug.
    ChargeRun(SimLine& line, UnplugPlan& plan, const Options& o, std::mt19937& random,
              Totals& totals, const volatile std::sig_atomic_t& stop);
    // On a serial device of the machine, `fd`.
    ChargeRun(int fd, const Options& o, std::mt19937& random, Totals& totals,
              const volatile std::sig_atomic_t& stop);

    // Sends the charge until the monitor closes the port (Closed), the run
    // is asked to end (Stopped) or a write fails (Failed).
    SendResult run();

  private:
    int fd() const;
    Clock::time_point dueOf(long frame) const;
    SendResult sendAll(const std::string& bytes);
    SendResult waitUntil(Clock::time_point when);
    SendResult unplugAndWaitForMonitor();
    long firstFrameAfterReplug(long frame);
    void scheduleUnplug();

    SimLine* line_ = nullptr;
    int deviceFd_ = -1;
    UnplugPlan* plan_ = nullptr;
    const Options& o_;
    std::mt19937& random_;
    Totals& totals_;
    const volatile std::sig_atomic_t& stop_;
    Clock::time_point start_;
    std::optional<Clock::time_point> unplugAt_;
};

} // namespace brevant::sim
