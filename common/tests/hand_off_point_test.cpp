// Work handed from worker threads to the GUI thread's event loop: it runs
// there, in the order each worker handed it over, sees what the worker wrote
// before, and is dropped when the point goes first. Also run under
// ThreadSanitizer, which must see no race here.

#include "common/hand_off_point.h"
#include "testing/event_loop.h"

#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace brevant {
namespace {

using testing::waitFor;

TEST(HandOffPoint, WorkRunsOnItsThreadInOrderAndSeesWhatTheWorkerWroteBefore) {
    testing::ensureCoreApplication();
    constexpr int kWorkers = 4;
    constexpr int kItems = 100;
    HandOffPoint point;
    // Plain data, written by the workers and read by the work: only the
    // hand-off orders the two.
    std::vector<std::vector<std::string>> results(kWorkers, std::vector<std::string>(kItems));
    std::vector<std::vector<int>> seen(kWorkers);
    int onOtherThreads = 0;
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&, w] {
            for (int k = 0; k < kItems; ++k) {
                results[w][k] = "result " + std::to_string(k) + " of worker " + std::to_string(w);
                point.post([&, w, k] {
                    if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
                        ++onOtherThreads;
                    }
                    EXPECT_EQ(results[w][k],
                              "result " + std::to_string(k) + " of worker " + std::to_string(w));
                    seen[w].push_back(k);
                });
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    ASSERT_TRUE(waitFor([&] { return seen.back().size() == kItems; }));
    ASSERT_TRUE(testing::servePostedEvents());
    std::vector<int> inOrder(kItems);
    for (int k = 0; k < kItems; ++k) {
        inOrder[k] = k;
    }
    for (int w = 0; w < kWorkers; ++w) {
        EXPECT_EQ(seen[w], inOrder) << "worker " << w;
    }
    EXPECT_EQ(onOtherThreads, 0);
}

TEST(HandOffPoint, WorkStillQueuedWhenThePointGoesIsDroppedWithWhatItHeld) {
    testing::ensureCoreApplication();
    bool ran = false;
    auto held = std::make_shared<std::string>("a worker's result");
    const std::weak_ptr<std::string> watch = held;
    {
        HandOffPoint point;
        std::thread worker([&, result = std::move(held)]() mutable {
            point.post([&ran, result = std::move(result)] { ran = !result->empty(); });
        });
        worker.join();
    }
    ASSERT_TRUE(testing::servePostedEvents());
    EXPECT_FALSE(ran);
    EXPECT_TRUE(watch.expired()) << "the dropped work's captures are freed";
}

} // namespace
} // namespace brevant
