// The sleep lock: asked of logind without waiting, held as the descriptor
// logind hands back, and let go by closing it, also when the answer comes
// after the lock was let go.

#include "bus_stand_ins.h"
#include "desktop/sleep_inhibitor.h"
#include "desktop_bus_fixture.h"

#include <memory>

namespace brevant {
namespace {

using testing::LoginManagerStandIn;
using testing::waitFor;

class SleepInhibitorTest : public testing::DesktopBusTest {};

TEST_F(SleepInhibitorTest, TakesASleepLockInBlockModeAndClosesItOnRelease) {
    LoginManagerStandIn logind(bus.address());
    SleepInhibitor inhibitor(client, recordWarnings());
    inhibitor.take();
    ASSERT_TRUE(waitFor([&] { return inhibitor.held(); }));
    // Asserted rather than expected, since the next check indexes the first request.
    ASSERT_EQ(logind.requestCount(), 1u);
    EXPECT_EQ(logind.requests()[0].arguments,
              (QStringList{"sleep", "Brevant", "Recording a charge", "block"}));
    EXPECT_FALSE(logind.released(0));
    inhibitor.release();
    EXPECT_FALSE(inhibitor.held());
    // Waited for, because the closing is seen from the other end of the pipe and another copy may
    // still have to go.
    EXPECT_TRUE(waitFor([&] { return logind.released(0); }));
    EXPECT_TRUE(warnings.empty());
}

// The second take() empties the held lock before it sends its call, so held() turning true again
// can only mean the new descriptor has arrived. Request 0 must then read end-of-file while request
// 1 stays open.
TEST_F(SleepInhibitorTest, ATakeLetsTheLockBeforeGoAndHoldsTheNewOne) {
    LoginManagerStandIn logind(bus.address());
    SleepInhibitor inhibitor(client, recordWarnings());
    inhibitor.take();
    ASSERT_TRUE(waitFor([&] { return inhibitor.held(); }));
    inhibitor.take();
    ASSERT_TRUE(waitFor([&] { return logind.released(0) && inhibitor.held(); }));
    EXPECT_EQ(logind.requestCount(), 2u);
    EXPECT_FALSE(logind.released(1));
}

TEST_F(SleepInhibitorTest, TheLockGoesWithTheInhibitor) {
    LoginManagerStandIn logind(bus.address());
    auto inhibitor = std::make_unique<SleepInhibitor>(client, recordWarnings());
    inhibitor->take();
    ASSERT_TRUE(waitFor([&] { return inhibitor->held(); }));
    inhibitor.reset();
    EXPECT_TRUE(waitFor([&] { return logind.released(0); }));
}

// logind answers while the GUI thread goes on; what has been let go by then
// is closed when its answer comes.
TEST_F(SleepInhibitorTest, AnAnswerAfterTheReleaseIsClosedAndOnlyTheLatestTakeIsHeld) {
    LoginManagerStandIn logind(bus.address());
    logind.holdAnswers(true);
    SleepInhibitor inhibitor(client, recordWarnings());
    inhibitor.take();
    // Once the request is counted its message is also in the held list, so answerHeld() cannot
    // miss it.
    ASSERT_TRUE(waitFor([&] { return logind.requestCount() == 1; }));
    inhibitor.release();
    inhibitor.take();
    ASSERT_TRUE(waitFor([&] { return logind.requestCount() == 2; }));
    // Both answers go out now, in the order of the calls. The first carries a number that
    // release() and the second take() have made stale, so its descriptor is dropped; the second
    // matches and is kept.
    logind.answerHeld();
    ASSERT_TRUE(waitFor([&] { return inhibitor.held(); }));
    EXPECT_TRUE(waitFor([&] { return logind.released(0); }));
    EXPECT_FALSE(logind.released(1));
}

TEST_F(SleepInhibitorTest, AReleaseBeforeTheAnswerClosesTheLockItBrings) {
    LoginManagerStandIn logind(bus.address());
    logind.holdAnswers(true);
    SleepInhibitor inhibitor(client, recordWarnings());
    inhibitor.take();
    ASSERT_TRUE(waitFor([&] { return logind.requestCount() == 1; }));
    inhibitor.release();
    logind.answerHeld();
    // End-of-file needs every copy closed, including the one in the reply, so after this wait the
    // reply has been handled and the held() check below is not merely too early.
    EXPECT_TRUE(waitFor([&] { return logind.released(0); }));
    EXPECT_FALSE(inhibitor.held());
}

TEST_F(SleepInhibitorTest, WithoutLogindItWarnsOnceAndHoldsNothing) {
    SleepInhibitor inhibitor(client, recordWarnings());
    inhibitor.take();
    // Two calls fail here, so the final count of one shows that the second failure stayed silent.
    inhibitor.take();
    ASSERT_TRUE(waitFor([&] { return !warnings.empty(); }));
    // The later take's answer proves the failed ones before it were handled.
    LoginManagerStandIn logind(bus.address());
    inhibitor.take();
    ASSERT_TRUE(waitFor([&] { return inhibitor.held(); }));
    EXPECT_EQ(warnings.size(), 1u);
}

TEST_F(SleepInhibitorTest, WithoutABusItWarnsOnceAndHoldsNothing) {
    QDBusConnection nowhere =
        connectTo("unix:path=" + QString::fromStdString((folder / "none").string()));
    SleepInhibitor inhibitor(nowhere, recordWarnings());
    // With no connection take() warns before it returns and sends nothing, so this test needs no
    // waiting. The release() that follows has nothing to let go and must be harmless.
    inhibitor.take();
    inhibitor.take();
    inhibitor.release();
    EXPECT_FALSE(inhibitor.held());
    EXPECT_EQ(warnings.size(), 1u);
    // The fixture disconnects only its own client, so this extra connection is removed here.
    QDBusConnection::disconnectFromBus(nowhere.name());
}

} // namespace
} // namespace brevant
