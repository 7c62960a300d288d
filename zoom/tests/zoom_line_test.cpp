// The line a zoomed chart draws, against a brute-force reduction of the
// log's rows read whole: the rows of each pixel column as the pyramid
// assigns them, reduced to their first, least, greatest and last values in
// the order of their rows, or every frame once they lie far apart, broken
// at every gap.

#include "chargelog/csv_format.h"
#include "lod/lod_builder.h"
#include "lod/lod_pyramid.h"
#include "lod_test_log.h"
#include "testing/temp_folder.h"
#include "zoom/zoom_line.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>

namespace brevant {
namespace {

using lod_test::TestLog;

// Used both to build the pyramid and to regroup blocks in bruteForce; if the two differed, rows
// near column borders could land in different columns.
constexpr std::uint32_t kBlockRows = 8;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Whether a gap of the log comes just before each row.
std::vector<bool> gapBeforeRows(const TestLog& log) {
    // One slot more than there are rows: a gap after the last row sets that slot, which stands
    // before no row.
    std::vector<bool> before(log.rows.size() + 1, false);
    for (const ChargeGap& gap : log.gaps) {
        std::size_t k = 0;
        // A row at the gap's rounded start still counts as before it, so the flag goes to the
        // first later row. Two gaps between the same rows set one flag.
        while (k < log.rows.size() && log.rows[k].testTime <= roundToMillisecond(gap.start)) {
            ++k;
        }
        before[k] = true;
    }
    return before;
}

struct Expected {
    std::vector<double> keys, values;
    void add(double key, double value) {
        keys.push_back(key);
        values.push_back(value);
    }
    // Only between two vertices.
    void addBreak(double key) {
        if (!values.empty() && !std::isnan(values.back())) {
            add(key, kNaN);
        }
    }
};

// Works out zoomLine's answer from the rows alone, without the pyramid's summaries. It finds the
// rows in the range, then either takes the single-frame path by the same limit, or assigns rows to
// columns, moves whole blocks and reduces each column by a plain scan. Column edges come from
// LodPyramid::columnStart, because the test compares keys for exact equality.
Expected bruteForce(const TestLog& log, LodChannel channel, double from, double to,
                    std::uint32_t n) {
    const std::vector<bool> gapBefore = gapBeforeRows(log);
    const std::size_t count = log.rows.size();
    auto inRange = [&](std::size_t i) {
        return log.rows[i].testTime >= from && log.rows[i].testTime <= to;
    };
    std::vector<std::size_t> inside;
    for (std::size_t i = 0; i < count; ++i) {
        if (inRange(i)) {
            inside.push_back(i);
        }
    }
    Expected line;
    bool pendingBreak = false;
    double pendingKey = 0;
    // A break waits until a vertex follows, so a gap after the last vertex adds nothing, and a
    // later breakAt replaces the key of one still waiting.
    auto addVertex = [&](double key, double value) {
        if (pendingBreak) {
            line.addBreak(pendingKey);
            pendingBreak = false;
        }
        line.add(key, value);
    };
    auto breakAt = [&](double key) {
        if (!line.values.empty()) {
            pendingBreak = true;
            pendingKey = key;
        }
    };
    if (!inside.empty() && static_cast<double>(inside.size()) * kZoomFramePixels <= n) {
        double previous = from;
        for (const std::size_t i : inside) {
            if (gapBefore[i]) {
                breakAt((previous + log.rows[i].testTime) / 2);
            }
            previous = log.rows[i].testTime;
            if (const auto& value = lodChannelValue(log.rows[i], channel)) {
                addVertex(log.rows[i].testTime, *value);
            }
        }
        return line;
    }

    // The columns of lod_pyramid.h: by time, but a whole block that reaches
    // one column into the next stays in its first row's.
    auto nominal = [&](double t) {
        std::uint32_t c = 0;
        // Finds the last column that starts at or before t. With starts at 0, 2 and 4, a time of 2
        // belongs to column 1; the limit on c keeps a time at the very end of the range in the
        // last column.
        while (c + 1 < n && LodPyramid::columnStart(from, to, n, c + 1) <= t) {
            ++c;
        }
        return c;
    };
    // Rows outside the range keep a 0 that is not read: a block holding one is not whole, and
    // rowsOf is filled from inside alone.
    std::vector<std::uint32_t> columnOf(count, 0);
    for (const std::size_t i : inside) {
        columnOf[i] = nominal(log.rows[i].testTime);
    }
    for (std::size_t first = 0; first < count; first += kBlockRows) {
        const std::size_t last = std::min(count, first + kBlockRows) - 1;
        bool whole = true;
        for (std::size_t i = first; i <= last; ++i) {
            whole = whole && inRange(i);
        }
        // Only a block wholly in range that crosses one border is moved: columns 3 and 4 become 3
        // throughout, while a block from 3 to 5 keeps each row's own column.
        if (whole && columnOf[last] == columnOf[first] + 1) {
            std::fill(columnOf.begin() + first, columnOf.begin() + last + 1, columnOf[first]);
        }
    }
    std::vector<std::vector<std::size_t>> rowsOf(n);
    for (const std::size_t i : inside) {
        rowsOf[columnOf[i]].push_back(i);
    }
    for (std::uint32_t c = 0; c < n; ++c) {
        if (rowsOf[c].empty()) {
            continue;
        }
        const double start = LodPyramid::columnStart(from, to, n, c);
        const double end = c + 1 < n ? LodPyramid::columnStart(from, to, n, c + 1) : to;
        if (gapBefore[rowsOf[c].front()]) {
            breakAt(start);
        }
        // The rows holding the first, least, greatest and last values.
        std::vector<std::size_t> withValue;
        for (const std::size_t i : rowsOf[c]) {
            if (lodChannelValue(log.rows[i], channel)) {
                withValue.push_back(i);
            }
        }
        if (!withValue.empty()) {
            auto value = [&](std::size_t i) { return *lodChannelValue(log.rows[i], channel); };
            std::size_t least = withValue.front(), greatest = withValue.front();
            for (const std::size_t i : withValue) {
                // Strict comparisons keep the earliest of equal values. Which row is picked
                // matters, as it settles the order of the vertices and which of them coincide.
                least = value(i) < value(least) ? i : least;
                greatest = value(i) > value(greatest) ? i : greatest;
            }
            // Least and greatest go in by row, so the list ascends and unique removes every
            // repeat: values 2, 5, 3 in rows 8, 9, 10 choose 8, 8, 9, 10 and leave three vertices.
            std::vector<std::size_t> chosen = {withValue.front(), std::min(least, greatest),
                                               std::max(least, greatest), withValue.back()};
            chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
            for (const std::size_t i : chosen) {
                addVertex((start + end) / 2, value(i));
            }
        }
        // Starts at 1 because a gap before the first row was taken at the column's start; one
        // further in breaks at the end, after the column's vertices.
        for (std::size_t k = 1; k < rowsOf[c].size(); ++k) {
            if (gapBefore[rowsOf[c][k]]) {
                breakAt(end);
            }
        }
    }
    return line;
}

// Builds one log and its pyramid for the whole suite, as the tests only read them. The setup needs
// its order: the CSV must be on disk before buildLod is given its path, and the build done before
// the pyramid is opened.
class ZoomLineOfALog : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        folder_ = new testing::TempFolder;
        log_ = new TestLog(lod_test::makeTestLog(5000, {1200, 1600, 2403, 2404}, true));
        const std::filesystem::path csv = *folder_ / "2025-01-01T10-00-00_COM3.bdf.csv";
        testing::writeFile(csv, log_->csv);
        LodBuildOptions options;
        options.blockRows = kBlockRows;
        buildLod(csv, log_->gaps, options);
        LodOpening opening = LodPyramid::open(csv, log_->gaps);
        ASSERT_EQ(opening.problem, LodProblem::None) << opening.reason;
        // Ownership leaves the opening here; TearDownTestSuite deletes the pyramid before the
        // folder its log lies in.
        pyramid_ = opening.pyramid.release();
    }
    static void TearDownTestSuite() {
        delete pyramid_;
        delete log_;
        delete folder_;
    }
    static double timeOf(std::size_t row) { return log_->rows[row].testTime; }

    static testing::TempFolder* folder_;
    static TestLog* log_;
    static LodPyramid* pyramid_;
};

testing::TempFolder* ZoomLineOfALog::folder_ = nullptr;
TestLog* ZoomLineOfALog::log_ = nullptr;
LodPyramid* ZoomLineOfALog::pyramid_ = nullptr;

// Two NaNs are the same break.
bool sameValue(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

TEST_F(ZoomLineOfALog, IsTheBruteForceReductionOfTheSameRows) {
    ASSERT_GE(pyramid_->levelCount(), 3u);
    struct Case {
        const char* what;
        double from, to;
        std::uint32_t width;
    };
    const double end = timeOf(4999);
    // The stretches take both paths: rows 500 to 540 are 41 frames, 41 * 4 = 164 against 450
    // columns, so they are drawn singly, while rows 30 to 50 come to 84 against 40 and are reduced
    // to columns.
    const Case cases[] = {
        {"the whole log at a chart's width", timeOf(0), end, 450},
        {"the whole log, narrow", timeOf(0), end, 9},
        {"beyond both ends", -50, end + 50, 300},
        {"from inside a block to inside another", timeOf(13), timeOf(3997), 250},
        {"from inside a block, one column a block", timeOf(5), timeOf(805), 100},
        {"over the gaps", timeOf(1100), timeOf(2500), 200},
        {"two gaps one after the other, wide", timeOf(2390), timeOf(2420), 450},
        {"from a gap into rows", timeOf(1199) + 1, timeOf(1400), 80},
        {"blocks wider than columns", timeOf(500), timeOf(560), 400},
        {"single frames", timeOf(500), timeOf(540), 450},
        {"single frames over a gap", timeOf(1190), timeOf(1210), 450},
        {"inside a gap", timeOf(1199) + 1, timeOf(1200) - 1, 450},
        {"rows without a current", timeOf(30), timeOf(50), 40},
    };
    for (const Case& c : cases) {
        for (const LodChannel channel : {LodChannel::Current, LodChannel::Voltage}) {
            SCOPED_TRACE(std::string(c.what) + ", channel " +
                         std::to_string(static_cast<int>(channel)));
            const ZoomLine got = zoomLine(*pyramid_, channel, c.from, c.to, c.width);
            const Expected want = bruteForce(*log_, channel, c.from, c.to, c.width);
            ASSERT_EQ(got.keys.size(), want.keys.size());
            ASSERT_EQ(got.values.size(), want.values.size());
            // Four vertices a column and at most one break, since a waiting break is written only
            // before the first vertex of a column.
            EXPECT_LE(got.keys.size(), 4u * c.width + c.width);
            for (std::size_t i = 0; i < got.keys.size(); ++i) {
                ASSERT_EQ(got.keys[i], want.keys[i]) << "vertex " << i;
                ASSERT_TRUE(sameValue(got.values[i], want.values[i]))
                    << "vertex " << i << ": " << got.values[i] << ", not " << want.values[i];
            }
        }
    }
}

// Row 3994 holds a current 4 A above its neighbours (one frame of its own).
TEST_F(ZoomLineOfALog, AOneFrameSpikeIsDrawnAtEveryZoom) {
    const std::size_t spike = 3 + 997 * 4;
    const double at = timeOf(spike);
    ASSERT_GT(*log_->rows[spike].current, 5.0);
    // From a stretch of 2,000,000 s down to one of 20 ms, at three widths. Where the spike is the
    // only frame left, 1 * 4 fits even 7 columns and it is drawn singly.
    for (const double halfSpan : {1e6, 200.0, 20.0, 2.0, 0.2, 0.01}) {
        for (const std::uint32_t width : {7u, 450u, 1920u}) {
            SCOPED_TRACE("±" + std::to_string(halfSpan) + " s at " + std::to_string(width));
            const ZoomLine line =
                zoomLine(*pyramid_, LodChannel::Current, at - halfSpan, at + halfSpan, width);
            double greatest = 0;
            for (const double value : line.values) {
                greatest = std::isnan(value) ? greatest : std::max(greatest, value);
            }
            // Exact, because a vertex carries a row's own value and not an average.
            EXPECT_EQ(greatest, *log_->rows[spike].current);
        }
    }
}

TEST_F(ZoomLineOfALog, BreaksAtEveryGapWhenTheGapsAreWiderThanAColumn) {
    // The row alone between two gaps must give a vertex of its own, or the second break would
    // replace the first and three would be counted.
    const ZoomLine line = zoomLine(*pyramid_, LodChannel::Voltage, timeOf(0), timeOf(4999), 1000);
    const auto breaks = std::count_if(line.values.begin(), line.values.end(),
                                      [](double v) { return std::isnan(v); });
    // Four gaps between rows, one row alone between two of them; the last
    // one, after every row, breaks nothing.
    EXPECT_EQ(breaks, 4);
}

} // namespace
} // namespace brevant
