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
#include "lod/past_charge.h"
#include "pipeline/frame_path.h"
#include "testing/charger_frames.h"
#include "testing/manual_time.h"
#include "testing/temp_folder.h"

#include <fstream>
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
    // The charts kept are the live recorder's at the charge's end.
    ASSERT_NE(opened.pyramid->charts(), nullptr);
    EXPECT_TRUE(sameCharts(*opened.pyramid->charts(), chartsOf(path->recorder())));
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

// A past charge opens as the live recorder drew it, thinned, with a gap and
// a parameter changed midway: from its pyramid without reading a row when
// that is valid, else recorded from its rows, and the pyramid made again.
struct PyramidState {
    const char* name;
    std::function<void(const std::filesystem::path& csv)> change;
    bool served; // the pyramid serves as it is
};
void PrintTo(const PyramidState& s, std::ostream* out) {
    *out << s.name;
}

class PastChargeOpening : public ChargeLogPyramidTest,
                          public ::testing::WithParamInterface<PyramidState> {};

TEST_P(PastChargeOpening, ShowsTheChartsTheLiveRecorderDrew) {
    send(startFrame());
    sendRows(700);
    lineAway(kDeviceLostGap, 4);
    parameters.Iact = 0.35;
    path->parametersChanged();
    sendRows(900);
    const std::filesystem::path csv = endCharge();
    const LodCharts live = chartsOf(path->recorder());
    ASSERT_LT(live.chart(ChartId::Current).series.front().count(), 1000);
    ASSERT_GT(path->recorder().plotDivider(), 1);
    // As recording the log always made them.
    ASSERT_TRUE(sameCharts(chartsOf(recordChargeLogFile(csv)->recorder()), live));

    GetParam().change(csv);
    const PastCharge opened = openPastCharge(csv);
    EXPECT_EQ(opened.fromPyramid, GetParam().served);
    ASSERT_NE(opened.charts, nullptr);
    EXPECT_TRUE(sameCharts(*opened.charts, live));
    EXPECT_TRUE(opened.parametersKnown);
    ASSERT_NE(opened.pyramid, nullptr) << opened.pyramidProblem;
    EXPECT_EQ(opened.pyramid->rowCount(), 1600u);
    EXPECT_EQ(opened.pyramid->gaps().size(), 1u);

    // Made again, it serves the next opening.
    const PastCharge again = openPastCharge(csv);
    EXPECT_TRUE(again.fromPyramid);
    EXPECT_TRUE(sameCharts(*again.charts, live));
}

void cutShort(const std::filesystem::path& file, std::uintmax_t bytes) {
    std::filesystem::resize_file(file, std::filesystem::file_size(file) - bytes);
}
void flipByteFromEnd(const std::filesystem::path& file, std::uintmax_t fromEnd) {
    std::string bytes = readFile(file);
    bytes[bytes.size() - fromEnd] ^= 0x10;
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

INSTANTIATE_TEST_SUITE_P(
    States, PastChargeOpening,
    ::testing::Values(
        PyramidState{"Valid", [](const auto&) {}, true},
        PyramidState{"Missing", [](const auto& csv) { std::filesystem::remove(lodPathOf(csv)); },
                     false},
        PyramidState{"Unfinished", [](const auto& csv) { cutShort(lodPathOf(csv), 64); }, false},
        // A point of the charts, behind the file's checksum.
        PyramidState{"Damaged", [](const auto& csv) { flipByteFromEnd(lodPathOf(csv), 100); },
                     false},
        // The log grew a torn last line since: the rows are the same.
        PyramidState{"Stale",
                     [](const auto& csv) { std::ofstream(csv, std::ios::app) << "1234.5,"; },
                     false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ChargeLogPyramidTest, MakingThePyramidAgainTellsItsProgressAndStopsWhenAsked) {
    send(startFrame());
    sendRows(300);
    const std::filesystem::path csv = endCharge();
    std::filesystem::remove(lodPathOf(csv));

    PastChargeOptions stopped;
    stopped.stopRequested = [] { return true; };
    EXPECT_THROW(openPastCharge(csv, stopped), ChargeLogReadStopped);
    EXPECT_FALSE(std::filesystem::exists(lodPathOf(csv)));

    PastChargeOptions told;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
    told.progress = [&](std::uint64_t done, std::uint64_t total) {
        progress.emplace_back(done, total);
    };
    const PastCharge opened = openPastCharge(csv, told);
    ASSERT_NE(opened.pyramid, nullptr) << opened.pyramidProblem;
    ASSERT_FALSE(progress.empty());
    for (std::size_t i = 0; i < progress.size(); ++i) {
        EXPECT_LE(progress[i].first, progress[i].second);
        EXPECT_TRUE(i == 0 || progress[i - 1].first <= progress[i].first);
    }
    EXPECT_EQ(progress.back().first, progress.back().second);
}

TEST_F(ChargeLogPyramidTest, APastChargeWithoutItsSidecarIsRefusedAsBefore) {
    send(startFrame());
    sendRows(5);
    const std::filesystem::path csv = endCharge();
    std::filesystem::remove(sidecarPathOf(csv));
    EXPECT_THROW(openPastCharge(csv), MissingSidecarError);
}

} // namespace
} // namespace brevant
