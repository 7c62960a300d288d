#include "common/hand_off_point.h"

#include <QSocketNotifier>
#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <sys/eventfd.h>
#include <system_error>
#include <unistd.h>

namespace brevant {

HandOffPoint::HandOffPoint() : wakeUp_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (wakeUp_ < 0) {
        throw std::system_error(errno, std::generic_category(), "eventfd");
    }
    notifier_ = std::make_unique<QSocketNotifier>(wakeUp_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { runQueued(); });
}

HandOffPoint::~HandOffPoint() {
    *alive_ = false;
    notifier_.reset();
    ::close(wakeUp_);
    const std::lock_guard lock(mutex_);
    queued_.clear();
}

void HandOffPoint::post(std::function<void()> work) {
    {
        const std::lock_guard lock(mutex_);
        queued_.push_back(std::move(work));
    }
    // Adds to the counter, which never comes near its limit: the loop reads
    // it back to 0 at every wake-up.
    const std::uint64_t one = 1;
    while (::write(wakeUp_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void HandOffPoint::runQueued() {
    std::uint64_t count = 0;
    while (::read(wakeUp_, &count, sizeof count) < 0 && errno == EINTR) {
    }
    std::vector<std::function<void()>> work;
    {
        const std::lock_guard lock(mutex_);
        work.swap(queued_);
    }
    // A piece of work may end the point's owner, and the point with it.
    const std::shared_ptr<bool> alive = alive_;
    for (auto& piece : work) {
        if (!*alive) {
            return;
        }
        piece();
    }
}

} // namespace brevant
