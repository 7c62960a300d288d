#include "charger_sim/sim_charge.h"

#include "charger_sim/charge_profile.h"
#include "charger_sim/sim_line.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <iostream>
#include <poll.h>
#include <unistd.h>

namespace brevant::sim {

namespace {

constexpr double kLineFramesPerSecond = 115200.0 / 10 / 16; // 8N1: 10 bits a byte

Clock::duration seconds(double s) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

// A short nap towards `until`: the signals and the monitor are looked at
// in between.
void napTowards(Clock::time_point until) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    ::poll(nullptr, 0, static_cast<int>(std::clamp<long long>(left + 1, 0, 20)));
}

} // namespace

UnplugPlan UnplugPlan::of(const Options& o) {
    return {seconds(o.unplugEverySeconds), seconds(o.unplugForSeconds), o.unplugs};
}

ChargeRun::ChargeRun(SimLine& line, UnplugPlan& plan, const Options& o, std::mt19937& random,
                     Totals& totals, const volatile std::sig_atomic_t& stop)
    : line_(&line), plan_(&plan), o_(o), random_(random), totals_(totals), stop_(stop) {}

ChargeRun::ChargeRun(int fd, const Options& o, std::mt19937& random, Totals& totals,
                     const volatile std::sig_atomic_t& stop)
    : deviceFd_(fd), o_(o), random_(random), totals_(totals), stop_(stop) {}

int ChargeRun::fd() const {
    return line_ ? line_->master() : deviceFd_;
}

Clock::time_point ChargeRun::dueOf(long frame) const {
    const std::chrono::duration<double> period(1.0 /
                                               (o_.lineRate ? kLineFramesPerSecond : o_.rate));
    return start_ + std::chrono::duration_cast<Clock::duration>(period * (frame + 1));
}

SendResult ChargeRun::run() {
    const auto parameters = defaultChargeParameters();
    if (auto r = sendAll(startFrame(parameters)); r != SendResult::Sent) {
        return r;
    }
    std::cout << "charger-sim: StartFrame sent, charging" << std::endl;
    start_ = Clock::now();
    scheduleUnplug();
    int lastState = -1;
    for (long k = 0;;) {
        const auto due = dueOf(k);
        // Frames already due (the reader held us up) go out back to back.
        if (auto r = waitUntil(due); r == SendResult::Back) {
            k = firstFrameAfterReplug(k);
            continue;
        } else if (r != SendResult::Sent) {
            return r;
        }
        const double framesPerSecond = o_.lineRate ? kLineFramesPerSecond : o_.rate;
        const double simulated = static_cast<double>(k + 1) / framesPerSecond * o_.speed;
        const auto sample = chargeAt(simulated, parameters, o_.cell);
        if (sample.state != lastState) {
            std::cout << "charger-sim: " << simulated << " s: state " << sample.state << std::endl;
            lastState = sample.state;
        }
        const Fault fault = pickFault(o_.faults, random_);
        const std::string bytes = applyFault(statusFrame(sample, parameters), fault, random_);
        if (auto r = sendAll(bytes); r != SendResult::Sent) {
            return r;
        }
        ++totals_.frames;
        if (o_.logFaults && fault != Fault::None) {
            std::cout << "charger-sim: frame " << totals_.frames << ": " << faultName(fault)
                      << std::endl;
        }
        if (o_.lineRate) {
            const double lag = std::chrono::duration<double>(Clock::now() - due).count();
            totals_.maxLagSeconds = std::max(totals_.maxLagSeconds, lag);
            totals_.scheduleSeconds = std::chrono::duration<double>(due - start_).count();
            totals_.sendingSeconds = std::chrono::duration<double>(Clock::now() - start_).count();
        }
        ++k;
        if (fault == Fault::Silence) {
            const auto silence = seconds(o_.silenceSeconds);
            const SendResult r = waitUntil(Clock::now() + silence);
            start_ += silence;
            if (r == SendResult::Back) {
                k = firstFrameAfterReplug(k);
            } else if (r != SendResult::Sent) {
                return r;
            }
        }
    }
}

// Writes all of `bytes`, waiting while the reader's queue is full; a closed
// reader or a signal ends the wait.
SendResult ChargeRun::sendAll(const std::string& bytes) {
    const bool isPty = line_ != nullptr;
    std::size_t done = 0;
    while (done < bytes.size()) {
        if (stop_) {
            return SendResult::Stopped;
        }
        const ssize_t n = ::write(fd(), bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return isPty && errno == EIO ? SendResult::Closed : SendResult::Failed;
        }
        pollfd p{fd(), POLLOUT, 0};
        if (::poll(&p, 1, 100) > 0 && isPty && (p.revents & POLLHUP) != 0) {
            return SendResult::Closed;
        }
    }
    return SendResult::Sent;
}

// Sleeps until `when`, unless the monitor closes the port or a signal comes
// first. An unplug that falls due before `when` happens on the way (Back).
SendResult ChargeRun::waitUntil(Clock::time_point when) {
    for (;;) {
        if (stop_) {
            return SendResult::Stopped;
        }
        if (line_ && !line_->monitorHasItOpen()) {
            return SendResult::Closed;
        }
        const auto next = unplugAt_ ? std::min(when, *unplugAt_) : when;
        if (Clock::now() >= next) {
            return next < when ? unplugAndWaitForMonitor() : SendResult::Sent;
        }
        napTowards(next);
    }
}

SendResult ChargeRun::unplugAndWaitForMonitor() {
    unplugAt_.reset();
    line_->unplug();
    ++totals_.unplugs;
    if (plan_->left) {
        --*plan_->left;
    }
    std::cout << "charger-sim: unplugged" << std::endl;
    const auto back = Clock::now() + plan_->pause;
    while (Clock::now() < back) {
        if (stop_) {
            return SendResult::Stopped;
        }
        napTowards(back);
    }
    line_->plugIn();
    std::cout << "charger-sim: plugged in again as " << line_->device() << std::endl;
    std::cout << "charger-sim: waiting for the monitor to open port " << o_.port << " again"
              << std::endl;
    if (!line_->waitForMonitor(stop_)) {
        return SendResult::Stopped;
    }
    std::cout << "charger-sim: the monitor has port " << o_.port << " open again, charging on"
              << std::endl;
    scheduleUnplug();
    return SendResult::Back;
}

// The charger's clock went on while the line was out: the frames that fell
// due meanwhile were never sent, and the next is the first due from now.
long ChargeRun::firstFrameAfterReplug(long frame) {
    const auto since = dueOf(-1);
    const double periods = std::chrono::duration<double>(Clock::now() - since) /
                           std::chrono::duration<double>(dueOf(0) - since);
    const long first = std::max(frame, static_cast<long>(std::ceil(periods)) - 1);
    totals_.framesWhileUnplugged += first - frame;
    return first;
}

void ChargeRun::scheduleUnplug() {
    if (line_ && plan_->due()) {
        unplugAt_ = Clock::now() + plan_->every;
    } else {
        unplugAt_.reset();
    }
}

} // namespace brevant::sim
