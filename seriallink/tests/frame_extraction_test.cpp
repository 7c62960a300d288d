/*
 * Feeds byte strings to a FrameExtraction and checks which frames come out, in what order and with
 * which bytes. The fixture registers a status and a start format, whose handlers append to
 * `delivered`; tests pass batches in through `feed` and compare that list with the expected one.
 * Bytes count only while the port is open, so the fixture opens it, and closing and reopening
 * serves as a reset. Time is the plain variable `nowMs`, which lets tests cross the time limit
 * without waiting. Later tests disable an extractor, or throw, close or restart from inside a
 * handler.
 */
#include "seriallink/frame_extraction.h"
#include "testing/charger_frames.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace brevant {
namespace {

using testing::bytesOf;

// Holds the extractor's name beside the bytes, so that comparing two lists checks kind, content
// and order at once.
struct Delivery {
    std::string format; // its extractor's name
    std::string bytes;
    bool operator==(const Delivery&) const = default;
};

// Makes the line feed and carriage return visible in failure messages: the bytes "\n21\r" are
// shown as <LF>21<CR> after the format name.
std::ostream& operator<<(std::ostream& out, const Delivery& d) {
    std::string shown;
    for (char c : d.bytes) {
        shown += c == '\n'   ? std::string("<LF>")
                 : c == '\r' ? std::string("<CR>")
                             : std::string(1, c);
    }
    return out << d.format << ":" << shown;
}

// Builds an expected delivery. The bytes are those of the whole frame, with its start byte and, if
// it ended on one, its CR.
Delivery status(std::string bytes) {
    return {std::string(kStatusFrameFormat.name), std::move(bytes)};
}
Delivery start(std::string bytes) {
    return {std::string(kStartFrameFormat.name), std::move(bytes)};
}

// The two charger extractors on an open port, recording what they deliver.
class ExtractionTest : public ::testing::Test {
  protected:
    // The addresses returned by `add` are kept for the whole test, so the first extractor must
    // stay where it is when the second is added.
    ExtractionTest() {
        statusExtractor = &extraction.add(kStatusFrameFormat, record(kStatusFrameFormat.name));
        startExtractor = &extraction.add(kStartFrameFormat, record(kStartFrameFormat.name));
        extraction.portOpened();
    }

    // The bytes are copied because the span is only a view. The frame is recorded before
    // `onDelivery` runs, so it is in the list even if that callback throws or closes the port.
    // `format` is captured as a view too, so the name must outlive the handler.
    FrameHandler record(std::string_view format) {
        return [this, format](std::span<const std::uint8_t> frame) {
            delivered.push_back({std::string(format), std::string(frame.begin(), frame.end())});
            if (onDelivery) {
                onDelivery();
            }
        };
    }

    // Makes one `receive` call per batch, so the batch borders are the read borders the extraction
    // sees. The check after it can abandon a frame only if the test has moved `nowMs`. An
    // exception from a handler skips that check and the remaining batches.
    void feed(const std::vector<std::string>& batches) {
        for (const auto& batch : batches) {
            extraction.receive(bytesOf(batch));
            extraction.checkTimeLimit();
        }
    }

    std::int64_t nowMs = 0;
    // The clock reads `nowMs` at each call, so an assignment in a test takes effect at once.
    FrameExtraction extraction{[this] { return nowMs; }};
    FrameExtractor* statusExtractor = nullptr;
    FrameExtractor* startExtractor = nullptr;
    std::vector<Delivery> delivered;
    // Optional extra step run inside the handler, after the frame is recorded; empty unless a test
    // sets it.
    std::function<void()> onDelivery;
};

// `expected` lists the frames of all batches together, not batch by batch.
struct BatchCase {
    const char* name;
    std::vector<std::string> batches;
    std::vector<Delivery> expected;
};

void PrintTo(const BatchCase& c, std::ostream* out) {
    *out << c.name;
}

class ExtractionCases : public ExtractionTest, public ::testing::WithParamInterface<BatchCase> {};

// Besides the frames, nothing may stay pending, so a new case must not end in the middle of a
// frame.
TEST_P(ExtractionCases, DeliversExactlyTheExpectedFrames) {
    feed(GetParam().batches);
    EXPECT_EQ(delivered, GetParam().expected);
    EXPECT_EQ(extraction.pendingCount(), 0u) << "no frame is left open in these cases";
}

// With the line feed in front this makes sixteen bytes, the size at which a status frame ends
// without a CR.
const std::string kFifteenDigits = "210123045607891";

// An example of the size limit: in "I0123456789ABCDEFGHIJKLMNI12\r" the first frame takes 22
// bytes, "I" up to "K", and its inner "I" starts nothing. The search then skips "LMN" and opens
// the next frame at the second "I", giving "I12\r".
INSTANTIATE_TEST_SUITE_P(
    ByteStrings, ExtractionCases,
    ::testing::Values(
        BatchCase{"SixteenByteStatusFrameEndsOnItsCr",
                  {"\n21012304560789\r"},
                  {status("\n21012304560789\r")}},
        BatchCase{"LeadingNoiseIsDiscarded", {"xy\n210123\r"}, {status("\n210123\r")}},
        BatchCase{"FrameWithoutCrEndsAtItsSixteenthByteAndTheNextByteSearchesAnew",
                  {"\n" + kFifteenDigits + "\n2\r"},
                  {status("\n" + kFifteenDigits), status("\n2\r")}},
        BatchCase{"InnerLineFeedStartsNothing", {"\nAB\nCD\r"}, {status("\nAB\nCD\r")}},
        BatchCase{"InnerStartByteOfTheOtherKindStartsNothing", {"\n2I\r"}, {status("\n2I\r")}},
        BatchCase{"StartFrameWithoutCrEndsAtTwentyTwoBytesAndTheRestIsSearchedAnew",
                  {"I0123456789ABCDEFGHIJKLMNI12\r"},
                  {start("I0123456789ABCDEFGHIJK"), start("I12\r")}},
        BatchCase{"LowerCaseIStartsNoFrame", {"i03E8\r"}, {}},
        BatchCase{"StartFrameThenStatusFrameInLaterBatches",
                  {"I03E8\r", "\n210123\r"},
                  {start("I03E8\r"), status("\n210123\r")}},
        BatchCase{"StartFrameAndStatusFrameInOneBatchAreBothDeliveredInOrder",
                  {"I03E8\r\n210123\r"},
                  {start("I03E8\r"), status("\n210123\r")}},
        BatchCase{"EarliestStartByteWinsWhicheverKindItIs",
                  {"zzI1\rx\n2\rI2\r"},
                  {start("I1\r"), status("\n2\r"), start("I2\r")}},
        BatchCase{"TwoStatusFramesInOneBatchAreDeliveredInOrder",
                  {"\n210123\r\n310456\r"},
                  {status("\n210123\r"), status("\n310456\r")}},
        BatchCase{"StatusFrameSplitAcrossBatchesIsDeliveredOnce",
                  {"\n2101", "23\r"},
                  {status("\n210123\r")}},
        BatchCase{"FrameEndingEarlyOnCrKeepsItsTrueSize", {"\n\r"}, {status("\n\r")}},
        BatchCase{"BytesOfNoFrameAreDroppedBetweenBatches", {"abc\r", "I1\r"}, {start("I1\r")}},
        BatchCase{"FrameSplitIntoSingleBytesIsDeliveredOnce",
                  {"\n", "2", "1", "0", "\r"},
                  {status("\n210\r")}}),
    [](const auto& info) { return std::string(info.param.name); });

// The stream mixes noise, a frame whose CR is also its sixteenth byte, and one cut by size: "\n3"
// takes 14 of the 20 fives and the other six are discarded.
TEST_F(ExtractionTest, EverySplitOfAStreamGivesTheSameFrames) {
    const std::string stream = "x\n21012304560789\r\n3" + std::string(20, '5') + "I03E8\r\n2\r";
    const std::vector<Delivery> whole = {status("\n21012304560789\r"),
                                         status("\n3" + std::string(14, '5')), start("I03E8\r"),
                                         status("\n2\r")};
    // Both ends are included, so the first and last rounds also pass an empty batch. Reopening the
    // port clears what an earlier round may have left.
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
        delivered.clear();
        extraction.portClosing();
        extraction.portOpened();
        feed({stream.substr(0, cut), stream.substr(cut)});
        EXPECT_EQ(delivered, whole) << "cut at " << cut;
    }
}

TEST_F(ExtractionTest, ExtractorStatesFollowThePortAndTheOpenFrame) {
    FrameExtraction closed{[] { return std::int64_t{0}; }};
    // An empty handler will do here, since this port is never opened and receives nothing.
    auto& extractor = closed.add(kStatusFrameFormat, {});
    EXPECT_EQ(closed.state(extractor), ExtractorState::Idle);

    EXPECT_EQ(extraction.state(*statusExtractor), ExtractorState::Waiting);
    feed({"\n21"});
    EXPECT_EQ(extraction.state(*statusExtractor), ExtractorState::Owner);
    EXPECT_EQ(extraction.state(*startExtractor), ExtractorState::Waiting);
    // The three bytes are the line feed, "2" and "1": the start byte counts as part of the open
    // frame.
    EXPECT_EQ(extraction.pendingCount(), 3u);
    feed({"\r"});
    EXPECT_EQ(extraction.state(*statusExtractor), ExtractorState::Waiting);
    EXPECT_EQ(extraction.pendingCount(), 0u);
}

// After opening, "123\r" has no start byte and is discarded; had the earlier bytes been kept, a
// status frame would appear in the list.
TEST_F(ExtractionTest, BytesOfAClosedPortBelongToNoFrame) {
    extraction.portClosing();
    feed({"\n210123\r"});
    EXPECT_EQ(extraction.state(*statusExtractor), ExtractorState::Idle);
    extraction.portOpened();
    feed({"123\r", "\n2\r"});
    EXPECT_EQ(delivered, std::vector<Delivery>{status("\n2\r")});
}

TEST_F(ExtractionTest, ClosingThePortDropsTheOpenFrameAndItsBytes) {
    feed({"\n2101"});
    extraction.portClosing();
    EXPECT_EQ(extraction.pendingCount(), 0u);
    extraction.portOpened();
    // "23\r" would complete "\n2101" if the open frame had outlived the closing. The start frame
    // after it shows that extraction goes on.
    feed({"23\r", "I1\r"});
    EXPECT_EQ(delivered, std::vector<Delivery>{start("I1\r")});
}

// The enabled flag outlives closing and opening. With status frames off, the line feed opens
// nothing, and the search runs on to the "I".
TEST_F(ExtractionTest, DisabledStatusExtractorStaysDisarmedAcrossReopenWhileStartFramesFlow) {
    extraction.setEnabled(*statusExtractor, false);
    extraction.portClosing();
    extraction.portOpened();
    feed({"\n210123\rI03E8\r"});
    EXPECT_FALSE(extraction.enabled(*statusExtractor));
    EXPECT_EQ(extraction.state(*statusExtractor), ExtractorState::Disarmed);
    EXPECT_EQ(delivered, std::vector<Delivery>{start("I03E8\r")});
}

TEST_F(ExtractionTest, DisablingTheOwnerDropsItsOpenFrameWithoutHandOff) {
    feed({"\n2101"});
    extraction.setEnabled(*statusExtractor, false);
    EXPECT_EQ(extraction.pendingCount(), 0u);
    feed({"23\rI2\r"});
    EXPECT_EQ(delivered, std::vector<Delivery>{start("I2\r")});
}

// Both times are taken in whole 55 ms steps: a frame whose start byte came in
// the step beginning at t is abandoned at the first check in a step beginning
// later than t + 120120 ms.
struct TimeLimitCase {
    std::int64_t startMs;
    std::int64_t checkMs;
    bool abandoned;
};

void PrintTo(const TimeLimitCase& c, std::ostream* out) {
    *out << "start " << c.startMs << " ms, check " << c.checkMs << " ms";
}

class TimeLimitCases : public ExtractionTest,
                       public ::testing::WithParamInterface<TimeLimitCase> {};

// Calls `receive` directly instead of `feed`, so the check at `checkMs` is the only one made.
TEST_P(TimeLimitCases, AbandonsOnlyPastTheTimeLimit) {
    nowMs = GetParam().startMs;
    extraction.receive(bytesOf("\n21"));
    nowMs = GetParam().checkMs;
    extraction.checkTimeLimit();
    EXPECT_EQ(extraction.pendingCount(), GetParam().abandoned ? 0u : 3u);
    EXPECT_EQ(extraction.state(*statusExtractor),
              GetParam().abandoned ? ExtractorState::Waiting : ExtractorState::Owner);
}

// 120'174 lies in the step beginning at 120'120, which is not later than 0 + 120'120, while
// 120'175 begins the next step. A start at 54 still counts as 0; a start at 55 moves the border by
// one step, to 120'230.
INSTANTIATE_TEST_SUITE_P(
    StepBoundaries, TimeLimitCases,
    ::testing::Values(TimeLimitCase{0, 120'174, false}, TimeLimitCase{0, 120'175, true},
                      TimeLimitCase{54, 120'174, false}, TimeLimitCase{54, 120'175, true},
                      TimeLimitCase{55, 120'175, false}, TimeLimitCase{55, 120'230, true}));

// The timeout must leave the extractor armed: after the leftover "23\r" is discarded, frames of
// both kinds are delivered again.
TEST_F(ExtractionTest, TimedOutFrameIsDroppedSilentlyAndItsKindKeepsComing) {
    feed({"\n2101"});
    nowMs = 121'000;
    extraction.checkTimeLimit();
    // The rest of the abandoned frame belongs to no frame any more.
    feed({"23\r"});
    EXPECT_TRUE(delivered.empty());
    feed({"\n310456\r", "I03E8\r"});
    EXPECT_EQ(delivered, (std::vector<Delivery>{status("\n310456\r"), start("I03E8\r")}));
}

TEST_F(ExtractionTest, TimedOutStatusFramesStillComeAfterTheSerialLinkIsRestarted) {
    feed({"\n"});
    nowMs = 200'000;
    extraction.checkTimeLimit();
    extraction.portClosing();
    extraction.portOpened();
    feed({"\n210123\r"});
    EXPECT_EQ(delivered, std::vector<Delivery>{status("\n210123\r")});
}

TEST_F(ExtractionTest, TimeLimitRestartsWithEachFrame) {
    feed({"\n210123\r"});
    nowMs = 119'000;
    feed({"\n2"});
    // The second frame is 120'000 ms old here and stays open. Measured from the first frame's
    // start at 0, the limit would long be past.
    nowMs = 119'000 + 120'000;
    extraction.checkTimeLimit();
    feed({"10123\r"});
    EXPECT_EQ(delivered, (std::vector<Delivery>{status("\n210123\r"), status("\n210123\r")}));
}

// Only three bytes stay pending after 20'000 bytes of noise. Of the 9'000 that follow, thirteen
// fill the frame to sixteen bytes and the rest are discarded.
TEST_F(ExtractionTest, FrameOpenedDeepInsideALargeBatchSurvivesIntoTheNext) {
    feed({std::string(20'000, 'x') + "\n12"});
    EXPECT_EQ(extraction.pendingCount(), 3u);
    feed({std::string(9'000, '3')});
    EXPECT_EQ(delivered, std::vector<Delivery>{status("\n12" + std::string(13, '3'))});
}

TEST_F(ExtractionTest, HandlerThatThrowsCompletesItsFrameAndLeavesTheRestForTheNextBatch) {
    int calls = 0;
    onDelivery = [&] {
        if (++calls == 1) {
            throw std::runtime_error("handler failed");
        }
    };
    // The exception passes out through `receive`, yet the first frame counts as completed. "\n2\r"
    // stays behind and is delivered by the next call, ahead of "\n3\r".
    EXPECT_THROW(feed({"\n1\r\n2\r"}), std::runtime_error);
    EXPECT_EQ(extraction.state(*statusExtractor), ExtractorState::Waiting);
    feed({"\n3\r"});
    EXPECT_EQ(delivered,
              (std::vector<Delivery>{status("\n1\r"), status("\n2\r"), status("\n3\r")}));
}

// A handler that closes the port (or restarts it) still reads its own frame;
// everything else of the former connection is gone at once.
TEST_F(ExtractionTest, CloseFromInsideTheHandlerKeepsItsFrameAndDropsTheRestOfTheBatch) {
    std::vector<std::string> seenAfterClose;
    std::vector<std::size_t> pendingAfterClose;
    // A third format, added while the port is already open, has its own handler, so `delivered`
    // stays empty unless the status frame at the end of the batch gets through.
    extraction.add({"closer", '#', '\r', 8, kChargerFrameTimeLimit},
                   [&](std::span<const std::uint8_t> frame) {
                       extraction.portClosing();
                       EXPECT_EQ(extraction.state(*statusExtractor), ExtractorState::Idle);
                       pendingAfterClose.push_back(extraction.pendingCount());
                       // The span is read only after `portClosing`, to prove that its bytes are
                       // still intact then.
                       seenAfterClose.emplace_back(frame.begin(), frame.end());
                   });
    feed({"#ab\r#cd\r\n1\r"});
    EXPECT_EQ(seenAfterClose, std::vector<std::string>{"#ab\r"});
    EXPECT_EQ(pendingAfterClose, std::vector<std::size_t>{0});
    EXPECT_TRUE(delivered.empty());
}

TEST_F(ExtractionTest, RestartFromInsideTheHandlerDropsTheFormerConnectionsBytes) {
    // Starts at 1 so that the check for 0 fails if the handler never ran.
    std::size_t pendingAfterRestart = 1;
    onDelivery = [&] {
        // Restarts on the first frame only; otherwise the delivery of "\n4\r" would restart the
        // port again.
        if (delivered.size() == 1) {
            extraction.portClosing();
            extraction.portOpened();
            pendingAfterRestart = extraction.pendingCount();
        }
    };
    feed({"\n1\r\n2\r\n3"});
    EXPECT_EQ(pendingAfterRestart, 0u);
    EXPECT_EQ(extraction.pendingCount(), 0u);
    // The leading CR would complete "\n3" if that frame had survived the restart.
    feed({"\r\n4\r"});
    EXPECT_EQ(delivered, (std::vector<Delivery>{status("\n1\r"), status("\n4\r")}));
}

} // namespace
} // namespace brevant
