#include "common/steady_clock.h"
#include "common/time_source.h"

#include <QDateTime>
#include <QTimer>
#include <limits>

namespace brevant {
namespace {

class EventLoopTimer : public Timer {
  public:
    EventLoopTimer(std::function<void()> action, bool singleShot) : timer_(new QTimer) {
        timer_->setSingleShot(singleShot);
        QObject::connect(timer_, &QTimer::timeout, timer_, [this, action = std::move(action)] {
            firing_ = true;
            // Copied: the timer, and with it this lambda, may go inside it.
            auto alive = alive_;
            const auto run = action;
            run();
            if (*alive) {
                firing_ = false;
            }
        });
    }
    ~EventLoopTimer() override {
        *alive_ = false;
        timer_->stop();
        if (firing_) {
            // Qt is still inside the timer's signal.
            timer_->disconnect();
            timer_->deleteLater();
        } else {
            delete timer_;
        }
    }
    EventLoopTimer(const EventLoopTimer&) = delete;
    EventLoopTimer& operator=(const EventLoopTimer&) = delete;

    void start(std::chrono::milliseconds interval) override {
        timer_->start(static_cast<int>(interval.count()));
    }
    void stop() override { timer_->stop(); }
    bool active() const override { return timer_->isActive(); }

  private:
    QTimer* timer_;
    bool firing_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class EventLoopTime : public TimeSource {
  public:
    std::int64_t monotonicMs() const override { return steadyClockMilliseconds(); }
    std::int64_t unixMs() const override { return QDateTime::currentMSecsSinceEpoch(); }
    std::unique_ptr<Timer> timer(std::function<void()> action, bool singleShot) override {
        return std::make_unique<EventLoopTimer>(std::move(action), singleShot);
    }
};

// The zone's offset costs a look at the zone file and changes only at a
// daylight-saving switch, so it is taken once a minute rather than at every
// frame (720 a second at line rate).
constexpr std::int64_t kOffsetRefreshMs = 60'000;

} // namespace

TimeSource& eventLoopTime() {
    static EventLoopTime time;
    return time;
}

std::int64_t localWallClockMs(std::int64_t unixMs) {
    thread_local std::int64_t offsetMs = 0;
    thread_local std::int64_t refreshAtMs = std::numeric_limits<std::int64_t>::min();
    if (unixMs >= refreshAtMs || unixMs < refreshAtMs - 2 * kOffsetRefreshMs) {
        offsetMs =
            static_cast<std::int64_t>(QDateTime::fromMSecsSinceEpoch(unixMs).offsetFromUtc()) *
            1000;
        refreshAtMs = unixMs + kOffsetRefreshMs;
    }
    return unixMs + offsetMs;
}

} // namespace brevant
