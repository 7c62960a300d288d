#pragma once
// A place on a thread's event loop where other threads hand over work: a
// worker's finished result, run on the GUI thread.
//
// The work waits in a queue of its own, under a standard mutex, and an
// eventfd wakes the loop. Nothing of Qt's is shared between the threads, so
// ThreadSanitizer sees the whole hand-off: Qt's own cross-thread queue is
// locked inside the uninstrumented Qt, where it cannot see the lock, and
// every hand-off through it would look like a race.

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QSocketNotifier;

namespace brevant {

class HandOffPoint {
  public:
    // On the thread the work is to run on, which runs an event loop. Work
    // still queued when the point goes is dropped without running.
    HandOffPoint();
    ~HandOffPoint();
    HandOffPoint(const HandOffPoint&) = delete;
    HandOffPoint& operator=(const HandOffPoint&) = delete;

    // From any thread, while the point lives: `work` runs on the point's
    // thread, from its event loop, after the work posted before it, and
    // sees whatever the posting thread did before the call.
    void post(std::function<void()> work);

  private:
    void runQueued();

    int wakeUp_ = -1; // an eventfd
    std::unique_ptr<QSocketNotifier> notifier_;
    std::mutex mutex_;
    std::vector<std::function<void()>> queued_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace brevant
