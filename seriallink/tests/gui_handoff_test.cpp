#include "common/errors.h"
#include "seriallink/gui_handoff.h"
#include "testing/error_message.h"
#include "testing/event_loop.h"

#include <QEvent>
#include <QObject>
#include <QThread>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace brevant {
namespace {

using testing::messageOf;
using testing::waitFor;

class GuiHandoffTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::ensureCoreApplication();
        handoff = std::make_unique<GuiHandoff>();
        handoff->setErrorReport([this](std::exception_ptr e) { reports.push_back(messageOf(e)); });
    }

    std::unique_ptr<GuiHandoff> handoff;
    std::vector<std::string> reports;
};

TEST_F(GuiHandoffTest, CallsRunOnTheGuiThreadInOrderAndTheWorkerWaitsForEach) {
    auto gate = handoff->openGate();
    std::vector<int> seen;
    std::atomic<bool> workerDone{false};
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i) {
            const bool ran = handoff->call(gate, [&, i] {
                EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
                seen.push_back(i);
            });
            EXPECT_TRUE(ran);
            // The call has returned before the worker goes on.
            EXPECT_EQ(seen.size(), static_cast<std::size_t>(i + 1));
        }
        workerDone = true;
    });
    EXPECT_TRUE(waitFor([&] { return workerDone.load(); }));
    worker.join();
    ASSERT_EQ(seen.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(seen[i], i);
    }
}

TEST_F(GuiHandoffTest, AnExceptionFromACallIsReportedAndTheWorkerGoesOn) {
    auto gate = handoff->openGate();
    std::atomic<int> finished{0};
    std::thread worker([&] {
        handoff->call(gate, [] { throw EConvertError("'21x0' is not a valid integer value"); });
        handoff->call(gate, [] { throw std::runtime_error("plain"); });
        finished = 1;
    });
    EXPECT_TRUE(waitFor([&] { return finished.load() == 1; }));
    worker.join();
    EXPECT_EQ(reports, (std::vector<std::string>{"'21x0' is not a valid integer value", "plain"}));
}

// Shows the GUI thread each posted call of a hand-off as it is about to be
// delivered, before the hand-off runs it.
class PostedCallWatch : public QObject {
  public:
    explicit PostedCallWatch(std::function<void()> onPostedCall)
        : onPostedCall_(std::move(onPostedCall)) {
        QCoreApplication::instance()->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The hand-off's calls are its own registered event type; nothing
        // else in these tests posts one.
        if (event->type() >= QEvent::User && onPostedCall_) {
            std::exchange(onPostedCall_, nullptr)();
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    std::function<void()> onPostedCall_;
};

TEST_F(GuiHandoffTest, ClosingTheGateReleasesAWaitingWorkerWithoutRunningTheCall) {
    auto gate = handoff->openGate();
    // Shared with the worker, so a worker the close fails to release can be
    // left behind instead of hanging the tests, and a call run after the
    // worker has given up on it still finds its object and shows below.
    auto returned = std::make_shared<std::promise<bool>>();
    auto ran = std::make_shared<std::atomic<bool>>(false);
    auto markRan = std::make_shared<std::function<void()>>([ran] { *ran = true; });
    std::future<bool> result = returned->get_future();
    std::thread worker([gate, returned, markRan, h = handoff.get()] {
        returned->set_value(h->call(gate, *markRan));
    });

    // The call reaching the GUI thread shows the worker is inside the
    // hand-off, past its first look at the gate, waiting for a call not yet
    // started. The gate closes right then; the call is held back until the
    // worker has returned, so the close alone must have released it.
    bool workerReturned = false;
    PostedCallWatch watch([&] {
        GuiHandoff::closeGate(*gate);
        workerReturned = result.wait_for(testing::kHangLimit) == std::future_status::ready;
    });
    waitFor([&] { return workerReturned; });
    if (!workerReturned) {
        worker.detach();
        FAIL() << "the call never reached the GUI thread, or closing the gate did not release "
                  "the worker waiting for it";
    }
    worker.join();
    EXPECT_FALSE(result.get());
    // The held-back call has been delivered by now and found the gate closed.
    EXPECT_FALSE(*ran);
    EXPECT_FALSE(handoff->call(gate, *markRan));
    EXPECT_FALSE(*ran);
}

TEST_F(GuiHandoffTest, ClosingTheGateFromInsideACallLetsThatCallFinish) {
    auto gate = handoff->openGate();
    std::atomic<int> result{-1};
    bool runningInside = false;
    std::thread worker([&] {
        result = handoff->call(gate,
                               [&] {
                                   GuiHandoff::closeGate(*gate);
                                   runningInside = gate->running();
                               })
                     ? 1
                     : 0;
    });
    EXPECT_TRUE(waitFor([&] { return result.load() != -1; }));
    worker.join();
    EXPECT_TRUE(runningInside);
    EXPECT_EQ(result.load(), 1);
    EXPECT_FALSE(gate->running());
}

TEST_F(GuiHandoffTest, OnTheGuiThreadACallRunsDirectly) {
    auto gate = handoff->openGate();
    bool ran = false;
    EXPECT_TRUE(handoff->call(gate, [&] { ran = true; }));
    EXPECT_TRUE(ran);
}

TEST_F(GuiHandoffTest, APostedCallIsDroppedWhenTheHandOffIsGone) {
    bool ran = false;
    std::thread worker([&] { handoff->post([&] { ran = true; }); });
    worker.join();
    handoff.reset();
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
}

} // namespace
} // namespace brevant
