/*
 * Checks that a series stays sorted by x while points arrive in any order, and that deletions
 * remove the right points. Single deletions serve as the reference for the one-pass thinning,
 * which must leave the same points and refuse the same index. The revision is the marker of
 * change: it must move when the points change and stay put when a deletion is refused.
 */
#include "charger/recorded_series.h"
#include "common/errors.h"

#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace brevant {
namespace {

struct PlacementCase {
    const char* name;
    std::vector<double> appendedXs;
    std::vector<double> expectedXs;
    std::vector<double> expectedYs; // y = the order of arrival
};

void PrintTo(const PlacementCase& c, std::ostream* out) {
    *out << c.name;
}

class SeriesPlacement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(SeriesPlacement, PointsLandInAscendingXWithEqualXInArrivalOrder) {
    RecordedSeries series("Ich");
    for (size_t i = 0; i < GetParam().appendedXs.size(); ++i) {
        // y records the arrival number, so the resulting ys show where each point went, even among
        // equal x.
        series.append(GetParam().appendedXs[i], static_cast<double>(i));
    }
    EXPECT_EQ(series.xs(), GetParam().expectedXs);
    EXPECT_EQ(series.ys(), GetParam().expectedYs);
}

// In SmallerXGoesBehindEqualOnes the last 2 arrives as number 4 and lands at index 3, behind both
// earlier 2s and before the 3, so the ys read 0, 1, 2, 4, 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, SeriesPlacement,
    ::testing::Values(PlacementCase{"Ascending", {1, 2, 3}, {1, 2, 3}, {0, 1, 2}},
                      PlacementCase{"EqualXKeepArrivalOrder", {1, 1, 1}, {1, 1, 1}, {0, 1, 2}},
                      PlacementCase{"SmallerXGoesBehindEqualOnes",
                                    {1, 2, 2, 3, 2},
                                    {1, 2, 2, 2, 3},
                                    {0, 1, 2, 4, 3}},
                      PlacementCase{"SmallestXGoesFirst", {5, 6, 0}, {0, 5, 6}, {2, 0, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RecordedSeries, AppendReturnsTheNewPointsIndex) {
    RecordedSeries series("Vb");
    EXPECT_EQ(series.append(2, 0), 0);
    EXPECT_EQ(series.append(3, 0), 1);
    // The index is the place in x order, not the last one: x = 1 goes in front of 2 and 3.
    EXPECT_EQ(series.append(1, 0), 0);
}

TEST(RecordedSeries, DeletingEveryOtherIndexFromTheTopKeepsTheOddFormerPositions) {
    RecordedSeries series("Iact");
    for (int i = 0; i <= 1000; ++i) {
        series.append(i, -i);
    }
    // Going down matters: a deletion shifts only the points above it, so the lower even indexes
    // still name their former positions. The 500 deletions from 1000 to 2 leave index 0 and the
    // odd positions, 501 points.
    for (int p = 1000; p >= 2; p -= 2) {
        series.deleteAt(p);
    }
    ASSERT_EQ(series.count(), 501);
    std::vector<double> expected = {0};
    for (int former = 1; former <= 999; former += 2) {
        expected.push_back(former);
    }
    EXPECT_EQ(series.xs(), expected);
    EXPECT_EQ(series.ys()[1], -1.0);
    EXPECT_EQ(series.ys()[500], -999.0);
}

// The one-pass thinning leaves what the deletions one by one leave, for
// series longer than the deleted range too, and odd last indexes.
TEST(RecordedSeries, DeletingEveryOtherInOnePassMatchesDeletingOneByOne) {
    // {1005, 1000} has four points above the range, which must survive. {8, 7} deletes 7, 5 and 3
    // and keeps 0, 1, 2, 4 and 6. {2, 1} deletes nothing, since the thinning stops at index 2.
    const std::pair<int, int> cases[] = {{1001, 1000}, {1005, 1000}, {8, 7},
                                         {3, 2},       {4, 3},       {2, 1}};
    for (auto [count, lastIndex] : cases) {
        SCOPED_TRACE(std::to_string(count) + " points, down from " + std::to_string(lastIndex));
        RecordedSeries oneByOne("Ich");
        RecordedSeries onePass("Ich");
        for (int i = 0; i < count; ++i) {
            oneByOne.append(i, 10.0 * i);
            onePass.append(i, 10.0 * i);
        }
        for (int p = lastIndex; p >= 2; p -= 2) {
            oneByOne.deleteAt(p);
        }
        onePass.deleteEveryOtherDownFrom(lastIndex);
        EXPECT_EQ(onePass.xs(), oneByOne.xs());
        EXPECT_EQ(onePass.ys(), oneByOne.ys());
    }
}

TEST(RecordedSeries, DeletingEveryOtherPastTheEndIsRefusedLikeItsFirstDeletion) {
    RecordedSeries series("Vb");
    for (int i = 0; i < 1000; ++i) {
        series.append(i, i);
    }
    // Taken before the call, so the check at the end also catches a thinning that removes points
    // before it notices the bad index.
    const auto revision = series.revision();
    try {
        series.deleteEveryOtherDownFrom(1000);
        ADD_FAILURE() << "index 1000 was accepted";
    } catch (const EListError& e) {
        EXPECT_EQ(e.message(), "Series Delete: ValueIndex 1000 out of bounds (0 to 999).");
    }
    EXPECT_EQ(series.count(), 1000);
    EXPECT_EQ(series.revision(), revision);
}

TEST(RecordedSeries, DeletionOutOfBoundsIsRefusedAndLeavesTheSeriesUnchanged) {
    RecordedSeries series("Vb");
    for (int i = 0; i < 1000; ++i) {
        series.append(i, i);
    }
    const auto revision = series.revision();
    // The bounds in the message are inclusive: 1000 points end at index 999, so an index equal to
    // the count is already refused.
    for (auto [index, text] :
         {std::pair{1000, "Series Delete: ValueIndex 1000 out of bounds (0 to 999)."},
          std::pair{-1, "Series Delete: ValueIndex -1 out of bounds (0 to 999)."}}) {
        try {
            series.deleteAt(index);
            ADD_FAILURE() << "index " << index << " was accepted";
        } catch (const EListError& e) {
            EXPECT_EQ(e.message(), text);
        }
    }
    EXPECT_EQ(series.count(), 1000);
    EXPECT_EQ(series.revision(), revision);

    RecordedSeries empty("Vb");
    EXPECT_THROW(empty.deleteAt(0), EListError);
}

TEST(RecordedSeries, EveryChangeMovesTheRevisionOn) {
    RecordedSeries series("Imax");
    auto last = series.revision();
    // Each call also takes the current revision as the new baseline, so it reports only what
    // happened since the previous call.
    auto changed = [&] {
        bool moved = series.revision() != last;
        last = series.revision();
        return moved;
    };
    series.append(1, 1);
    EXPECT_TRUE(changed());
    series.deleteAt(0);
    EXPECT_TRUE(changed());
    for (int i = 0; i < 3; ++i) {
        series.append(i, i);
    }
    // Called only to absorb the three appends; otherwise the next check would pass even if the
    // thinning left the revision alone.
    changed();
    series.deleteEveryOtherDownFrom(2);
    EXPECT_TRUE(changed());
    series.clear();
    EXPECT_TRUE(changed());
    EXPECT_EQ(series.title(), "Imax");
}

} // namespace
} // namespace brevant
