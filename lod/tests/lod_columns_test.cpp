// The columns and rows a chart gets, against a brute-force reduction of the
// log's rows read whole: the same rows in each column, the same first,
// least, greatest and last values with their rows, the same gaps.

#include "lod/lod_builder.h"
#include "lod/lod_pyramid.h"
#include "lod_brute_force.h"
#include "lod_test_log.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>
#include <optional>

namespace brevant {
namespace {

using lod_test::gapRows;
using lod_test::TestLog;

// Given to both the builder and the brute force: block borders decide which column the rows beside
// a column's start go to, so two different sizes would give different columns.
constexpr std::uint32_t kBlockRows = 8;

// The columns as lod_pyramid.h defines them, from every row.
std::vector<LodColumn> bruteForce(const TestLog& log, LodChannel channel, double from, double to,
                                  std::uint32_t n) {
    return lod_test::bruteForceColumns(log.rows, log.rows.size(), gapRows(log), channel, from, to,
                                       n, kBlockRows);
}

// A tuple of references, good only while the column lives. Doubles are compared exactly, with no
// tolerance.
auto fields(const LodColumn& c) {
    return std::tie(c.start, c.firstRow, c.rowCount, c.hasValue, c.first, c.min, c.max, c.last,
                    c.firstValueRow, c.minRow, c.maxRow, c.lastValueRow, c.gapBefore, c.gapInside);
}

// One log and one pyramid are made for the whole suite and shared; the tests only read them.
class LodQueries : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        folder_ = new testing::TempFolder;
        // Gap rows must ascend, as makeTestLog() waits for them one at a time. 1200 and 1600 begin
        // blocks of 8; 2403 and 2404 lie inside the block from 2400, leaving row 2403 alone
        // between two gaps.
        log_ = new TestLog(lod_test::makeTestLog(5000, {1200, 1600, 2403, 2404}, true));
        csv_ = *folder_ / "2025-01-01T10-00-00_COM3.bdf.csv";
        testing::writeFile(csv_, log_->csv);
        LodBuildOptions options;
        options.blockRows = kBlockRows;
        buildLod(csv_, log_->gaps, options);
    }
    static void TearDownTestSuite() {
        delete log_;
        delete folder_;
    }

    std::unique_ptr<LodPyramid> open() const {
        LodOpening opening = LodPyramid::open(csv_, log_->gaps);
        // EXPECT and not ASSERT, which cannot be used in a function returning a value. Each test
        // therefore checks the pointer itself before using it.
        EXPECT_EQ(opening.problem, LodProblem::None) << opening.reason;
        return std::move(opening.pyramid);
    }
    double timeOf(std::size_t row) const { return log_->rows[row].testTime; }

    static testing::TempFolder* folder_;
    static TestLog* log_;
    static std::filesystem::path csv_;
};

testing::TempFolder* LodQueries::folder_ = nullptr;
TestLog* LodQueries::log_ = nullptr;
std::filesystem::path LodQueries::csv_;

TEST_F(LodQueries, ColumnsAreThoseOfEveryRowReducedByBruteForce) {
    const std::unique_ptr<LodPyramid> pyramid = open();
    ASSERT_TRUE(pyramid);
    // Each level has a sixteenth of the blocks below, rounded up: 625 / 16 gives 40, then 3, then
    // 1.
    ASSERT_EQ(pyramid->levelCount(), 4u); // 625 blocks, 40, 3, 1
    struct Case {
        const char* what;
        double from, to;
        std::uint32_t columns;
    };
    const double end = timeOf(4999);
    // Rows 13 and 3997 lie inside their blocks, while row 16 begins one. Rows 300 to 360 have no
    // thermistor voltage, so the blocks from 304 to 359 hold no value at all. A stretch inside a
    // gap or after the last row is still a valid one: its columns are all returned, with no rows
    // in them.
    const Case cases[] = {
        {"the whole log, wide", timeOf(0), end, 900},
        {"the whole log, narrow", timeOf(0), end, 7},
        {"one column", timeOf(0), end, 1},
        {"beyond both ends", -50, end + 50, 300},
        {"from inside a block to inside another", timeOf(13), timeOf(3997), 250},
        {"from the first row of a block", timeOf(16), timeOf(2000), 120},
        {"between two rows", (timeOf(100) + timeOf(101)) / 2, (timeOf(900) + timeOf(901)) / 2, 64},
        {"blocks wider than columns", timeOf(500), timeOf(560), 400},
        {"inside one block", timeOf(33), timeOf(37), 10},
        {"over the gaps", timeOf(1100), timeOf(2500), 200},
        {"inside a gap", timeOf(1199) + 1, timeOf(1200) - 1, 50},
        {"from a gap into rows", timeOf(1199) + 1, timeOf(1400), 80},
        {"no thermistor voltage for blocks", timeOf(280), timeOf(380), 33},
        {"after the last row", end + 1, end + 10, 20},
    };
    for (const Case& c : cases) {
        for (const LodChannel channel :
             {LodChannel::Current, LodChannel::Voltage, LodChannel::ThermistorVoltage}) {
            SCOPED_TRACE(std::string(c.what) + ", channel " +
                         std::to_string(static_cast<int>(channel)));
            const std::vector<LodColumn> got = pyramid->columns(channel, c.from, c.to, c.columns);
            const std::vector<LodColumn> want = bruteForce(*log_, channel, c.from, c.to, c.columns);
            // Must hold before the loop, which indexes both vectors by the size of one.
            ASSERT_EQ(got.size(), want.size());
            for (std::size_t i = 0; i < got.size(); ++i) {
                ASSERT_EQ(fields(got[i]), fields(want[i])) << "column " << i;
            }
        }
    }
}

TEST_F(LodQueries, NoColumnsForAStretchThatIsNone) {
    const std::unique_ptr<LodPyramid> pyramid = open();
    ASSERT_TRUE(pyramid);
    EXPECT_TRUE(pyramid->columns(LodChannel::Current, 10, 10, 100).empty());
    EXPECT_TRUE(pyramid->columns(LodChannel::Current, 10, 5, 100).empty());
    // 1e308 * 10 overflows to infinity. On the next line both ends are finite, but their distance,
    // 2e308, is beyond the greatest double.
    EXPECT_TRUE(pyramid->columns(LodChannel::Current, 0, 1e308 * 10, 100).empty());
    EXPECT_TRUE(pyramid->columns(LodChannel::Current, -1e308, 1e308, 100).empty());
    EXPECT_TRUE(pyramid->columns(LodChannel::Current, 0, 10, 0).empty());
    EXPECT_TRUE(
        pyramid->columns(LodChannel::Current, 0, 10, LodPyramid::kMaxPixelColumns + 1).empty());
}

TEST_F(LodQueries, RowsAreThoseOfTheStretchUpToTheLimit) {
    const std::unique_ptr<LodPyramid> pyramid = open();
    ASSERT_TRUE(pyramid);
    const std::vector<std::size_t> gaps = gapRows(*log_);
    struct Case {
        const char* what;
        double from, to;
        std::size_t limit;
    };
    // Rows 2390 to 2410 are 21, so a limit of 12 ends at row 2401 with more to come. Rows 40 to 49
    // are exactly ten, so nothing more is reported. A limit of 0 gives no rows, yet still says
    // there are more.
    const Case cases[] = {
        {"inside one block", timeOf(34), timeOf(37), 100},
        {"over blocks and gaps", timeOf(1190), timeOf(1210), 100},
        {"cut by the limit", timeOf(2390), timeOf(2410), 12},
        {"exactly the limit", timeOf(40), timeOf(49), 10},
        {"between two rows", timeOf(77) + 0.0001, timeOf(78) - 0.0001, 10},
        {"the last rows", timeOf(4990), timeOf(4999) + 100, 100},
        {"none asked", timeOf(10), timeOf(20), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const LodRows got = pyramid->rows(c.from, c.to, c.limit);
        std::vector<std::size_t> want;
        for (std::size_t i = 0; i < log_->rows.size(); ++i) {
            if (timeOf(i) >= c.from && timeOf(i) <= c.to) {
                want.push_back(i);
            }
        }
        // Compared before the resize below, which cuts the count down to the limit.
        EXPECT_EQ(got.more, want.size() > c.limit);
        want.resize(std::min(want.size(), c.limit));
        ASSERT_EQ(got.rows.size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i) {
            const LodRow& row = got.rows[i];
            EXPECT_EQ(row.index, want[i]);
            EXPECT_EQ(row.row.testTime, timeOf(want[i]));
            EXPECT_EQ(row.row.current, log_->rows[want[i]].current);
            EXPECT_EQ(row.row.frame, log_->rows[want[i]].frame);
            // The gap after the log has index 5000, which no row carries, so the last rows must
            // not be marked for it.
            EXPECT_EQ(row.gapBefore, std::count(gaps.begin(), gaps.end(), want[i]) > 0);
        }
    }
}

} // namespace
} // namespace brevant
