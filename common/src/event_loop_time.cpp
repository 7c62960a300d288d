#include "common/steady_clock.h"
#include "common/time_source.h"

#include <QDateTime>
#include <QTimeZone>
#include <QTimer>
#include <algorithm>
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

// The zone's offset costs a look at the zone file, so it is kept until the
// zone's next transition (a daylight-saving switch is met at its very
// millisecond), and looked at again at least once a minute all the same, in
// case the machine's zone is changed.
constexpr std::int64_t kOffsetRefreshMs = 60'000;

} // namespace

std::int64_t TimeSource::localWallClockMs(std::int64_t unixMs) const {
    return brevant::localWallClockMs(unixMs);
}

TimeSource& eventLoopTime() {
    static EventLoopTime time;
    return time;
}

std::int64_t localWallClockMs(std::int64_t unixMs) {
    thread_local std::int64_t offsetMs = 0;
    thread_local std::int64_t validFromMs = std::numeric_limits<std::int64_t>::max();
    thread_local std::int64_t validUntilMs = std::numeric_limits<std::int64_t>::min();
    if (unixMs < validFromMs || unixMs >= validUntilMs) {
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(unixMs, Qt::UTC);
        const QTimeZone zone = QTimeZone::systemTimeZone();
        offsetMs = static_cast<std::int64_t>(zone.offsetFromUtc(at)) * 1000;
        validFromMs = unixMs;
        validUntilMs = unixMs + kOffsetRefreshMs;
        if (zone.hasTransitions()) {
            const QTimeZone::OffsetData next = zone.nextTransition(at);
            if (next.atUtc.isValid()) {
                validUntilMs = std::min<std::int64_t>(validUntilMs, next.atUtc.toMSecsSinceEpoch());
            }
        }
    }
    return unixMs + offsetMs;
}

} // namespace brevant
