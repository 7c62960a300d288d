// Each charge log's pyramid is written beside it as the log is written, and
// ends up exactly what the builder makes of the finished CSV; the same feed
// reaches a row sink; a pyramid that cannot be written never touches the
// log.

#include "chargelog/log_naming.h"
#include "chargelog/log_reader.h"
#include "chargelog/logged_charge.h"
#include "chargelog/sidecar.h"
#include "lod/lod_builder.h"
#include "lod/lod_pyramid.h"
#include "pipeline/frame_path.h"
#include "testing/charger_frames.h"
#include "testing/manual_time.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace brevant {
namespace {

using testing::bytesOf;
using testing::readFile;
using testing::startFrame;
using testing::statusFrame;

// Three levels at least: 4 rows a block, 16 blocks to the one above.
constexpr std::uint32_t kBlockRows = 4;

class Problems : public BoardObserver {
  public:
    void logProblem(const std::string& message) override { told.push_back(message); }
    std::vector<std::string> told;
};

// What a sink was told, in order.
class RecordedFeed : public ChargeRowSink {
  public:
    void newCharge(const std::filesystem::path& csv) override {
        charges.push_back(csv);
        rows.clear();
        bytes.clear();
        gaps.clear();
    }
    void appendRow(const ChargeRow& row) override { rows.push_back(row); }
    void written(std::uint64_t offset, std::string_view piece) override {
        EXPECT_EQ(offset, bytes.size());
        bytes += piece;
    }
    void noteGap(const ChargeGap& gap) override {
        gaps.push_back(gap);
        // Told before the rows after it: those the log has taken are all
        // before the gap's end.
        for (const ChargeRow& row : rows) {
            EXPECT_LE(row.testTime, gap.end);
        }
    }
    void logClosed(bool whole) override { closed.push_back(whole); }

    std::vector<std::filesystem::path> charges;
    std::vector<ChargeRow> rows;
    std::string bytes;
    std::vector<ChargeGap> gaps;
    std::vector<bool> closed;
};

class ChargeLogPyramidTest : public ::testing::Test {
  protected:
    ChargeLogPyramidTest() {
        FramePathSetup setup;
        setup.time = &time;
        setup.log.folder = folder.path() / "charges";
        setup.pyramidBlockRows = kBlockRows;
        path = std::make_unique<FramePath>(setup, parameters);
        path->addObserver(problems);
        path->catchFrameFailures(true);
        path->setRowSink(&feed);
        path->extraction().portOpened();
    }

    void send(const std::string& frame) {
        path->extraction().receive(bytesOf(frame));
        time.advance(std::chrono::milliseconds(100));
        // As the pipeline's second does.
        path->logger().tick();
    }
    // Rows whose values go up and down, so that every block has extremes
    // of its own.
    void sendRows(int count) {
        for (int i = 0; i < count; ++i, ++sent_) {
            send(statusFrame('2', '0', 0x200 + (sent_ * 37) % 301, 0x400 + (sent_ * 11) % 97,
                             0x100 + sent_ % 13));
        }
    }
    void lineAway(const std::string& reason, int seconds) {
        path->logger().lineWentAway(reason);
        time.advance(std::chrono::seconds(seconds));
    }
    std::filesystem::path endCharge() {
        const std::filesystem::path csv = path->logger().currentLog()->csv;
        path->logger().endCharge(ChargeStop::ProgramExit);
        path->logger().waitForFiles();
        return csv;
    }
    std::string builtFrom(const std::filesystem::path& csv) {
        const ChargeSidecar sidecar = readSidecar(sidecarPathOf(csv));
        LodBuildOptions options;
        options.blockRows = kBlockRows;
        options.lod = folder.path() / "built.lod";
        buildLod(csv, sidecar.gaps, options);
        return readFile(*options.lod);
    }

    testing::TempFolder folder;
    testing::ManualTime time;
    ChargeParameters parameters = defaultChargeParameters();
    Problems problems;
    RecordedFeed feed;
    std::unique_ptr<FramePath> path;
    int sent_ = 0;
};

struct GapCase {
    const char* name;
    std::vector<int> rowsBetweenGaps; // rows, a gap, rows, a gap, ...
    bool gapOpenAtEnd;                // the device gone when the charge ends
};
void PrintTo(const GapCase& c, std::ostream* out) {
    *out << c.name;
}

class LivePyramid : public ChargeLogPyramidTest, public ::testing::WithParamInterface<GapCase> {};

TEST_P(LivePyramid, IsByteForByteWhatTheBuilderMakesOfTheFinishedLog) {
    const GapCase& c = GetParam();
    send(startFrame());
    for (std::size_t i = 0; i < c.rowsBetweenGaps.size(); ++i) {
        if (i > 0) {
            lineAway(i % 2 != 0 ? kLineClosedGap : kDeviceLostGap, 5);
        }
        sendRows(c.rowsBetweenGaps[i]);
    }
    if (c.gapOpenAtEnd) {
        lineAway(kDeviceLostGap, 3);
    }
    const std::filesystem::path csv = endCharge();
    EXPECT_TRUE(problems.told.empty()) << problems.told.front();

    const std::string live = readFile(lodPathOf(csv));
    ASSERT_FALSE(live.empty());
    EXPECT_TRUE(live == builtFrom(csv)) << "the live pyramid differs from the one built";

    const ChargeSidecar sidecar = readSidecar(sidecarPathOf(csv));
    EXPECT_EQ(sidecar.gaps.size(), c.rowsBetweenGaps.size() - 1 + (c.gapOpenAtEnd ? 1 : 0));
    const LodOpening opened = LodPyramid::open(csv, sidecar.gaps);
    ASSERT_EQ(opened.problem, LodProblem::None) << opened.reason;
    EXPECT_GE(opened.pyramid->levelCount(), 3u);
    EXPECT_EQ(opened.pyramid->gaps().size(), sidecar.gaps.size());
}

INSTANTIATE_TEST_SUITE_P(Gaps, LivePyramid,
                         ::testing::Values(
                             // A gap inside a block, another on a block's edge after a whole
                             // number of upper blocks.
                             GapCase{"GapsInsideAndOnTheEdgesOfBlocks", {301, 707, 2}, false},
                             GapCase{"AGapOpenAtTheEnd", {2001}, true},
                             // The rows and pieces before and after a gap handed over at once.
                             GapCase{"AGapBeforeTheFirstRow", {0, 400}, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ChargeLogPyramidTest, ASinkIsToldEveryRowPieceAndGapOfEachLog) {
    send(startFrame());
    sendRows(50);
    lineAway(kLineClosedGap, 2);
    sendRows(30);
    const std::filesystem::path first = endCharge();
    send(startFrame());
    sendRows(7);
    const std::filesystem::path second = endCharge();

    ASSERT_EQ(feed.charges, (std::vector{first, second}));
    EXPECT_EQ(feed.closed, (std::vector{true, true}));
    // The last charge's: the bytes are the file's, the rows its rows.
    EXPECT_EQ(feed.bytes, readFile(second));
    const ChargeLogContents log = readChargeLog(second);
    ASSERT_EQ(feed.rows.size(), log.rows.size());
    for (std::size_t i = 0; i < log.rows.size(); ++i) {
        EXPECT_EQ(feed.rows[i].frame, log.rows[i].frame);
        EXPECT_EQ(feed.rows[i].testTime, log.rows[i].testTime);
    }
    EXPECT_TRUE(feed.gaps.empty());
}

TEST_F(ChargeLogPyramidTest, APyramidThatCannotBeWrittenIsToldOnceAndTheLogIsWhole) {
    // Something in the way at the pyramids' names of the next two charges.
    const ChargeLogClock clock = chargeLogClockOn(time);
    const std::filesystem::path charges = folder.path() / "charges";
    for (int i = 0; i < 2; ++i) {
        const std::string stem = chargeLogStem(clock.localTime(time.unixMs() + i * 2000), "port");
        testing::writeFile(charges / (stem + ".bdf.lod") / "in the way", "x");
    }
    send(startFrame());
    sendRows(19);
    const std::filesystem::path first = endCharge();
    send(startFrame());
    sendRows(1);
    endCharge();

    ASSERT_EQ(problems.told.size(), 1u);
    EXPECT_NE(problems.told.front().find(lodPathOf(first).string()), std::string::npos)
        << problems.told.front();
    EXPECT_EQ(readChargeLog(first).rows.size(), 19u);
    EXPECT_EQ(feed.closed, (std::vector{true, true}));
}

} // namespace
} // namespace brevant
