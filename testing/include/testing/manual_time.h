#pragma once
// Time that moves only when the test moves it: the clocks stand still and
// the timers run inside advance(), each at its own moment, in the order they
// fall due. Whatever waits for time to pass then happens at once and in
// order, however loaded the machine, and nothing has to be waited for.

#include "common/time_source.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace brevant::testing {

class ManualTime : public TimeSource {
  public:
    // The clocks' readings at the start: the wall clock's is
    // 2026-03-01T08:00:00Z.
    static constexpr std::int64_t kStartMonotonicMs = 1'000'000;
    static constexpr std::int64_t kStartUnixMs = 1'772'352'000'000;

    ManualTime() = default;
    ManualTime(const ManualTime&) = delete;
    ManualTime& operator=(const ManualTime&) = delete;
    ~ManualTime() override {
        for (ManualTimer* t : timers_) {
            t->time_ = nullptr;
        }
    }

    std::int64_t monotonicMs() const override { return nowMs_; }
    std::int64_t unixMs() const override { return kStartUnixMs + (nowMs_ - kStartMonotonicMs); }

    std::unique_ptr<Timer> timer(std::function<void()> action, bool singleShot = false) override {
        return std::make_unique<ManualTimer>(*this, std::move(action), singleShot);
    }

    // Moves the clocks on by `step`, running on the way every timer that
    // falls due, with the clocks at its moment. A timer started by another
    // one's action runs too if it falls due within the step.
    void advance(std::chrono::milliseconds step) {
        const std::int64_t until = nowMs_ + step.count();
        for (;;) {
            ManualTimer* next = nullptr;
            for (ManualTimer* t : timers_) {
                if (t->active_ && t->dueMs_ <= until &&
                    (next == nullptr || t->dueMs_ < next->dueMs_ ||
                     (t->dueMs_ == next->dueMs_ && t->order_ < next->order_))) {
                    next = t;
                }
            }
            if (next == nullptr) {
                break;
            }
            nowMs_ = std::max(nowMs_, next->dueMs_);
            if (next->singleShot_) {
                next->active_ = false;
            } else {
                next->dueMs_ += next->intervalMs_;
                next->order_ = ++starts_;
            }
            // Copied: the timer may be destroyed inside its action.
            const std::function<void()> action = next->action_;
            action();
        }
        nowMs_ = until;
    }

    // Timers running now.
    std::size_t activeTimers() const {
        return static_cast<std::size_t>(std::count_if(
            timers_.begin(), timers_.end(), [](const ManualTimer* t) { return t->active_; }));
    }

  private:
    class ManualTimer : public Timer {
      public:
        ManualTimer(ManualTime& time, std::function<void()> action, bool singleShot)
            : time_(&time), action_(std::move(action)), singleShot_(singleShot) {
            time.timers_.push_back(this);
        }
        ~ManualTimer() override {
            if (time_ != nullptr) {
                std::erase(time_->timers_, this);
            }
        }
        ManualTimer(const ManualTimer&) = delete;
        ManualTimer& operator=(const ManualTimer&) = delete;

        void start(std::chrono::milliseconds interval) override {
            if (time_ == nullptr) {
                return;
            }
            // A timer of no length would run without end within one step.
            intervalMs_ = std::max<std::int64_t>(interval.count(), 1);
            dueMs_ = time_->nowMs_ + intervalMs_;
            order_ = ++time_->starts_;
            active_ = true;
        }
        void stop() override { active_ = false; }
        bool active() const override { return active_; }

      private:
        friend class ManualTime;
        ManualTime* time_;
        std::function<void()> action_;
        bool singleShot_;
        bool active_ = false;
        std::int64_t intervalMs_ = 1;
        std::int64_t dueMs_ = 0;
        std::uint64_t order_ = 0;
    };

    std::int64_t nowMs_ = kStartMonotonicMs;
    std::uint64_t starts_ = 0;
    std::vector<ManualTimer*> timers_;
};

} // namespace brevant::testing
