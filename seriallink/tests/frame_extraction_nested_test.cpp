// Bytes that arrive while a handler runs (its error box serves the event
// loop, which reads the line): cut at once, handed over after it returns.

#include "seriallink/frame_extraction.h"
#include "testing/charger_frames.h"

#include <gtest/gtest.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace brevant {
namespace {

using testing::bytesOf;

class NestedReceiveTest : public ::testing::Test {
  protected:
    NestedReceiveTest() {
        status = &extraction.add(kStatusFrameFormat, record());
        start = &extraction.add(kStartFrameFormat, record());
        extraction.portOpened();
    }

    FrameHandler record() {
        return [this](std::span<const std::uint8_t> frame) {
            EXPECT_FALSE(running) << "a handler runs inside another";
            running = true;
            delivered.emplace_back(frame.begin(), frame.end());
            cutTimes.push_back(extraction.cutTimeOfHandedFrame());
            if (inside) {
                // Whatever `inside` does, the frame in hand stays as it came.
                const std::string before(frame.begin(), frame.end());
                auto call = std::move(inside);
                call(delivered.back());
                EXPECT_EQ(std::string(frame.begin(), frame.end()), before);
            }
            running = false;
        };
    }

    // The nested event loop: bytes read while the handler runs.
    void receive(const std::string& bytes) { extraction.receive(bytesOf(bytes)); }

    std::int64_t nowMs = 0;
    FrameExtraction extraction{[this] { return nowMs; }};
    FrameExtractor* status = nullptr;
    FrameExtractor* start = nullptr;
    std::vector<std::string> delivered;
    std::vector<std::optional<std::int64_t>> cutTimes; // of each delivered frame
    std::function<void(const std::string&)> inside;
    bool running = false;
};

TEST_F(NestedReceiveTest, FramesCutDuringAHandlerFollowInOrderAfterIt) {
    inside = [&](const std::string&) {
        // The rest of the outer batch is still to be cut; these come after it.
        receive("\n3\r\n4");
        EXPECT_EQ(delivered.size(), 1u);
        EXPECT_EQ(extraction.queuedCount(), 2u) << "cut at once";
        // Large enough to move the store the outer frame was cut from.
        receive("\r" + std::string(50'000, 'x') + "I5\r\n6");
        // The CR closes "\n4" and "I5\r" follows the noise, which with "\n2\r" and "\n3\r" makes
        // four; the two pending bytes are the open "\n6".
        EXPECT_EQ(extraction.queuedCount(), 4u);
        EXPECT_EQ(extraction.pendingCount(), 2u);
    };
    receive("\n1\r\n2\r");
    EXPECT_EQ(delivered, (std::vector<std::string>{"\n1\r", "\n2\r", "\n3\r", "\n4\r", "I5\r"}));
    EXPECT_EQ(extraction.queuedCount(), 0u);
    receive("\r");
    EXPECT_EQ(delivered.back(), "\n6\r");
}

// Both outer calls deliver two frames: their own, then the one read by its handler, once that
// handler has returned. The first action is used up by "\n1\r", so "\n2\r" does not run it again
// and `depth` stays 1.
TEST_F(NestedReceiveTest, AQueuedFramesOwnHandlerMayReceiveAgain) {
    int depth = 0;
    inside = [&](const std::string&) {
        receive("\n2\r");
        ++depth;
    };
    receive("\n1\r");
    ASSERT_EQ(delivered.size(), 2u);
    inside = [&](const std::string&) { receive("\n4\r"); };
    receive("\n3\r");
    EXPECT_EQ(delivered, (std::vector<std::string>{"\n1\r", "\n2\r", "\n3\r", "\n4\r"}));
    EXPECT_EQ(depth, 1);
}

struct ChangeCase {
    const char* name;
    // Gets the extraction and the status extractor as arguments because the cases are built before
    // a fixture exists.
    std::function<void(FrameExtraction&, FrameExtractor& status)> change;
    std::vector<std::string> expected;
};

void PrintTo(const ChangeCase& c, std::ostream* out) {
    *out << c.name;
}

class ChangeDuringAHandler : public NestedReceiveTest,
                             public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(ChangeDuringAHandler, AppliesToTheQueuedFramesToo) {
    inside = [&](const std::string&) {
        // Leaves "\n2\r" and "I3\r" queued and "\n4" open when the change is made. The lone CR
        // sent afterwards would complete "\n4\r" if the open frame had survived; no case expects
        // it.
        receive("\n2\rI3\r\n4");
        GetParam().change(extraction, *status);
    };
    receive("\n1\r");
    receive("\r");
    EXPECT_EQ(delivered, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ChangeDuringAHandler,
    ::testing::Values(ChangeCase{"ClosingDropsThem",
                                 [](FrameExtraction& e, FrameExtractor&) { e.portClosing(); },
                                 {"\n1\r"}},
                      ChangeCase{"RestartingDropsThem",
                                 [](FrameExtraction& e, FrameExtractor&) {
                                     e.portClosing();
                                     e.portOpened();
                                 },
                                 {"\n1\r"}},
                      ChangeCase{"DisablingStatusFramesLetsTheStartFramesThrough",
                                 [](FrameExtraction& e, FrameExtractor& status) {
                                     e.setEnabled(status, false);
                                 },
                                 {"\n1\r", "I3\r"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A whole StatusFrame numbered over its voltage and thermistor codes: the
// queue holds more frames than sixteen bits tell apart.
std::string widelyNumberedFrame(std::size_t number) {
    return testing::statusFrame('0', '0', 0, static_cast<int>(number >> 16),
                                static_cast<int>(number & 0xFFFF));
}

TEST_F(NestedReceiveTest, PastTheQueueLimitTheOldestQueuedFramesAreDroppedAndCounted) {
    const std::size_t fitting = FrameExtraction::kQueueLimitBytes / widelyNumberedFrame(0).size();
    inside = [&](const std::string&) {
        std::string many;
        for (std::size_t i = 1; i <= fitting + 3; ++i) {
            many += widelyNumberedFrame(i);
        }
        receive(many);
    };
    receive(widelyNumberedFrame(0));
    ASSERT_EQ(delivered.size(), 1 + fitting);
    // The newest are kept: the charts go on from the latest frame.
    EXPECT_EQ(delivered[1], widelyNumberedFrame(4));
    EXPECT_EQ(delivered.back(), widelyNumberedFrame(fitting + 3));
    EXPECT_EQ(extraction.takeDroppedFrames(), 3u);
    EXPECT_EQ(extraction.takeDroppedFrames(), 0u) << "counted once";
    // The queue has room again.
    inside = [&](const std::string&) { receive(widelyNumberedFrame(1)); };
    receive(widelyNumberedFrame(0));
    EXPECT_EQ(delivered.size(), 3 + fitting);
    EXPECT_EQ(extraction.takeDroppedFrames(), 0u);
}

TEST_F(NestedReceiveTest, HeldFramesWaitInOrderWithTheTimesTheyWereCutAt) {
    extraction.hold();
    for (int i = 1; i <= 3; ++i) {
        nowMs = 1000 * i;
        receive(widelyNumberedFrame(static_cast<std::size_t>(i)));
    }
    EXPECT_TRUE(delivered.empty()) << "a held frame reached its handler";
    EXPECT_EQ(extraction.queuedCount(), 3u);
    extraction.release();
    nowMs = 9000;
    receive(widelyNumberedFrame(4));
    EXPECT_EQ(delivered,
              (std::vector<std::string>{widelyNumberedFrame(1), widelyNumberedFrame(2),
                                        widelyNumberedFrame(3), widelyNumberedFrame(4)}));
    // A frame handed over as it is cut is plotted at the time of its handling.
    EXPECT_EQ(cutTimes, (std::vector<std::optional<std::int64_t>>{1000, 2000, 3000, std::nullopt}));
}

TEST_F(NestedReceiveTest, QueuedFramesBehindAThrowingHandlerComeWithTheNextReceive) {
    inside = [&](const std::string&) {
        receive("\n2\r");
        throw std::runtime_error("handler failed");
    };
    EXPECT_THROW(receive("\n1\r"), std::runtime_error);
    running = false; // the recording handler was left by the exception
    EXPECT_EQ(extraction.queuedCount(), 1u);
    // An empty batch is enough to hand over "\n2\r", which was complete and queued before the
    // exception passed through receive().
    receive("");
    EXPECT_EQ(delivered, (std::vector<std::string>{"\n1\r", "\n2\r"}));
}

TEST_F(NestedReceiveTest, TheTimeLimitDuringAHandlerDropsOnlyTheOpenFrame) {
    inside = [&](const std::string&) {
        receive("\n2\r\n3");
        nowMs += (kStatusFrameFormat.timeLimit + kTimeLimitStep).count();
        extraction.checkTimeLimit();
        EXPECT_EQ(extraction.pendingCount(), 0u);
    };
    receive("\n1\r");
    EXPECT_EQ(delivered, (std::vector<std::string>{"\n1\r", "\n2\r"}));
}

} // namespace
} // namespace brevant
