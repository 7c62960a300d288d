#include "charger_sim/sim_charge.h"

#include "charger_sim/charge_profile.h"
#include "charger_sim/sim_line.h"
#include "common/system_error_text.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <iostream>
#include <unistd.h>

namespace brevant::sim {

namespace {

constexpr double kLineFramesPerSecond = 115200.0 / 10 / 16; // 8N1: 10 bits a byte
// The brief open of a probe is passed over, as a charger would not notice it.
constexpr auto kOpenSettles = std::chrono::milliseconds(100);
// How often a line nobody has open is looked at: its master end reports a
// hang-up all along, so it cannot be waited on.
constexpr auto kMonitorLooks = std::chrono::milliseconds(10);
// A reader that keeps the queue full is looked at again this often, beside
// the room to write that the loop watches for.
constexpr auto kBlockedLooks = std::chrono::milliseconds(100);
// Frames queued at once when far behind: the queue stays small, and the
// next step queues more.
constexpr int kMostFramesAtOnce = 256;
constexpr auto kNever = Clock::time_point::max();

Clock::duration seconds(double s) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

const ChargeParameters& parameters() {
    static const ChargeParameters p = defaultChargeParameters();
    return p;
}

} // namespace

UnplugPlan UnplugPlan::of(const Options& o) {
    return {seconds(o.unplugEverySeconds), seconds(o.unplugForSeconds), o.unplugs};
}

SimBoard::SimBoard(SimLine& line, std::string name, std::string prefix, const Options& o,
                   unsigned seed)
    : line_(&line), name_(std::move(name)), prefix_(std::move(prefix)), o_(o), random_(seed),
      plan_(UnplugPlan::of(o)) {
    out() << "waiting for the monitor to open " << name_ << std::endl;
}

SimBoard::SimBoard(int fd, std::string name, std::string prefix, const Options& o, unsigned seed)
    : deviceFd_(fd), name_(std::move(name)), prefix_(std::move(prefix)), o_(o), random_(seed) {}

std::ostream& SimBoard::out() const {
    return std::cout << prefix_;
}

int SimBoard::fd() const {
    return line_ ? line_->master() : deviceFd_;
}

pollfd SimBoard::watch() const {
    if (state_ != State::Starting && state_ != State::Charging) {
        return {-1, 0, 0};
    }
    // Even unasked, the master end of a terminal reports the monitor's close
    // as a hang-up.
    return {fd(), static_cast<short>(written_ < pending_.size() ? POLLOUT : 0), 0};
}

Clock::time_point SimBoard::step(Clock::time_point now, short revents) {
    try {
        for (;;) {
            bool again = false;
            const auto next = stepOnce(now, revents, again);
            if (!again) {
                return next;
            }
            // The same moment throughout: the caller's clock, not a second
            // reading that a busy machine would put later (the charge's
            // start would then move with it).
            revents = 0;
        }
    } catch (const LineError& e) {
        fail(e.what());
        return kNever;
    }
}

Clock::time_point SimBoard::stepOnce(Clock::time_point now, short revents, bool& again) {
    switch (state_) {
    case State::Waiting:
        return waitForMonitor(now, again);
    case State::Starting:
    case State::Charging:
        if (line_ && (revents & POLLHUP) != 0) {
            closed();
            again = true;
            return now;
        }
        return charge(now, again);
    case State::Unplugged:
        if (now < backAt_) {
            return backAt_;
        }
        line_->plugIn();
        out() << "plugged in again as " << line_->device() << std::endl;
        out() << "waiting for the monitor to open " << name_ << " again" << std::endl;
        state_ = State::Waiting;
        returning_ = true;
        again = true;
        return now;
    case State::Failed:
        break;
    }
    return kNever;
}

Clock::time_point SimBoard::waitForMonitor(Clock::time_point now, bool& again) {
    if (line_ != nullptr) {
        if (!line_->monitorHasItOpen()) {
            if (openSince_) {
                // A brief open left as well: it may have left the terminal
                // exclusive.
                openSince_.reset();
                renewLine();
            }
            return now + kMonitorLooks;
        }
        if (!openSince_) {
            openSince_ = now;
        }
        if (now - *openSince_ < kOpenSettles) {
            return std::min(now + kMonitorLooks, *openSince_ + kOpenSettles);
        }
        openSince_.reset();
    }
    again = true;
    if (returning_) {
        returning_ = false;
        out() << "the monitor has " << name_ << " open again, charging on" << std::endl;
        scheduleUnplug(now);
        next_ = firstFrameAfterReplug(now);
        quietUntil_.reset();
        state_ = State::Charging;
        return now;
    }
    pending_ = startFrame(parameters());
    written_ = 0;
    state_ = State::Starting;
    return now;
}

Clock::time_point SimBoard::charge(Clock::time_point now, bool& again) {
    switch (flush()) {
    case Flush::Blocked:
        return now + kBlockedLooks;
    case Flush::Closed:
        closed();
        again = true;
        return now;
    case Flush::Failed:
        fail(std::string("write failed: ") + systemErrorText(errno));
        return kNever;
    case Flush::Done:
        break;
    }
    if (state_ == State::Starting) {
        out() << "StartFrame sent, charging" << std::endl;
        state_ = State::Charging;
        start_ = now;
        next_ = 0;
        lastState_ = -1;
        scheduleUnplug(now);
    }
    if (silenceAfterPending_) {
        silenceAfterPending_ = false;
        const auto silence = seconds(o_.silenceSeconds);
        quietUntil_ = now + silence;
        start_ += silence;
    }
    const auto next = quietUntil_ ? std::max(writeDueOf(next_), *quietUntil_) : writeDueOf(next_);
    // An unplug that falls due before the next frame happens first.
    if (unplugAt_ && *unplugAt_ < next && now >= *unplugAt_) {
        unplug(now);
        again = true;
        return now;
    }
    if (now < next) {
        return unplugAt_ ? std::min(next, *unplugAt_) : next;
    }
    quietUntil_.reset();
    queueDueFrames(now);
    again = true;
    return now;
}

Clock::time_point SimBoard::dueOf(long frame) const {
    const std::chrono::duration<double> period(1.0 /
                                               (o_.lineRate ? kLineFramesPerSecond : o_.rate));
    return start_ + std::chrono::duration_cast<Clock::duration>(period * (frame + 1));
}

// Frames go in writes of --frames-per-write, numbered from the charge's
// first: a write is due when its last frame is.
Clock::time_point SimBoard::writeDueOf(long frame) const {
    const long perWrite = o_.framesPerWrite;
    return dueOf(frame / perWrite * perWrite + perWrite - 1);
}

// Frames already due (the reader held us up) go out back to back.
void SimBoard::queueDueFrames(Clock::time_point now) {
    const double framesPerSecond = o_.lineRate ? kLineFramesPerSecond : o_.rate;
    for (int i = 0; i < kMostFramesAtOnce; ++i) {
        const auto due = writeDueOf(next_);
        if (due > now) {
            break;
        }
        const double simulated = static_cast<double>(next_ + 1) / framesPerSecond * o_.speed;
        const auto sample = chargeAt(simulated, parameters(), o_.cell);
        if (sample.state != lastState_) {
            out() << simulated << " s: state " << sample.state << std::endl;
            lastState_ = sample.state;
        }
        const Fault fault = pickFault(o_.faults, random_);
        pending_ += applyFault(statusFrame(sample, parameters()), fault, random_);
        frames_.push_back(
            {pending_.size(), due, fault == Fault::None ? nullptr : faultName(fault)});
        ++next_;
        if (fault == Fault::Silence) {
            silenceAfterPending_ = true;
            break;
        }
    }
}

// Writes what the queue takes of the pending bytes.
SimBoard::Flush SimBoard::flush() {
    while (written_ < pending_.size()) {
        const ssize_t n = ::write(fd(), pending_.data() + written_, pending_.size() - written_);
        if (n > 0) {
            written_ += static_cast<std::size_t>(n);
            const auto now = Clock::now();
            if (heldUpSince_) {
                ++totals_.holdUps;
                totals_.longestHoldUpSeconds =
                    std::max(totals_.longestHoldUpSeconds,
                             std::chrono::duration<double>(now - *heldUpSince_).count());
                heldUpSince_.reset();
            }
            while (!frames_.empty() && frames_.front().end <= written_) {
                frameSent(frames_.front(), now);
                frames_.pop_front();
            }
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n == 0 || errno == EAGAIN) {
            if (!heldUpSince_) {
                heldUpSince_ = Clock::now();
            }
            return Flush::Blocked;
        }
        return line_ && errno == EIO ? Flush::Closed : Flush::Failed;
    }
    pending_.clear();
    written_ = 0;
    return Flush::Done;
}

void SimBoard::frameSent(const PendingFrame& frame, Clock::time_point now) {
    ++totals_.frames;
    if (o_.logFaults && frame.fault != nullptr) {
        out() << "frame " << totals_.frames << ": " << frame.fault << std::endl;
    }
    if (o_.lineRate) {
        const double lag = std::chrono::duration<double>(now - frame.due).count();
        totals_.maxLagSeconds = std::max(totals_.maxLagSeconds, lag);
        totals_.scheduleSeconds = std::chrono::duration<double>(frame.due - start_).count();
        totals_.sendingSeconds = std::chrono::duration<double>(now - start_).count();
    }
}

// The monitor let go of the line; its next open, on a fresh terminal, gets
// a new charge.
void SimBoard::closed() {
    out() << "the monitor closed the port" << std::endl;
    pending_.clear();
    written_ = 0;
    frames_.clear();
    heldUpSince_.reset();
    silenceAfterPending_ = false;
    quietUntil_.reset();
    unplugAt_.reset();
    openSince_.reset();
    returning_ = false;
    state_ = State::Waiting;
    renewLine();
    out() << "waiting for the monitor to open " << name_ << std::endl;
}

// A monitor killed while it held the line exclusive would keep every later
// one out of the old terminal.
void SimBoard::renewLine() {
    if (line_ != nullptr && line_->renew()) {
        out() << "the link names a fresh terminal now: " << line_->device() << std::endl;
    }
}

void SimBoard::fail(const std::string& what) {
    std::cerr << prefix_ << what << '\n';
    state_ = State::Failed;
}

void SimBoard::unplug(Clock::time_point now) {
    unplugAt_.reset();
    line_->unplug();
    ++totals_.unplugs;
    if (plan_.left) {
        --*plan_.left;
    }
    out() << "unplugged" << std::endl;
    backAt_ = now + plan_.pause;
    state_ = State::Unplugged;
}

// The charger's clock went on while the line was out: the frames that fell
// due meanwhile were never sent, and the next is the first due from now.
long SimBoard::firstFrameAfterReplug(Clock::time_point now) {
    const auto since = dueOf(-1);
    const double periods = std::chrono::duration<double>(now - since) /
                           std::chrono::duration<double>(dueOf(0) - since);
    const long first = std::max(next_, static_cast<long>(std::ceil(periods)) - 1);
    totals_.framesWhileUnplugged += first - next_;
    return first;
}

void SimBoard::scheduleUnplug(Clock::time_point now) {
    if (line_ && plan_.due()) {
        unplugAt_ = now + plan_.every;
    } else {
        unplugAt_.reset();
    }
}

} // namespace brevant::sim
