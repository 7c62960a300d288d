#include "common/errors.h"
#include "seriallink/gui_handoff.h"
#include "testing/qt_test_support.h"

#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace brevant {
namespace {

using test_support::messageOf;
using test_support::serveEventsUntil;

class GuiHandoffTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test_support::ensureCoreApplication();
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
    EXPECT_TRUE(serveEventsUntil([&] { return workerDone.load(); }));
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
    EXPECT_TRUE(serveEventsUntil([&] { return finished.load() == 1; }));
    worker.join();
    EXPECT_EQ(reports, (std::vector<std::string>{"'21x0' is not a valid integer value", "plain"}));
}

TEST_F(GuiHandoffTest, ClosingTheGateReleasesAWaitingWorkerWithoutRunningTheCall) {
    auto gate = handoff->openGate();
    std::atomic<bool> posted{false};
    std::atomic<int> result{-1};
    bool ran = false;
    std::thread worker([&] {
        posted = true;
        result = handoff->call(gate, [&] { ran = true; }) ? 1 : 0;
    });
    // The GUI thread serves no events: the call stays pending.
    while (!posted) {
        std::this_thread::yield();
    }
    GuiHandoff::closeGate(*gate);
    worker.join();
    EXPECT_EQ(result.load(), 0);
    // The queued event finds the gate closed.
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
    EXPECT_FALSE(handoff->call(gate, [&] { ran = true; }));
    EXPECT_FALSE(ran);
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
    EXPECT_TRUE(serveEventsUntil([&] { return result.load() != -1; }));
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
