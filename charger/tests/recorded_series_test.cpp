#include "charger/recorded_series.h"
#include "common/errors.h"

#include <gtest/gtest.h>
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
        series.append(GetParam().appendedXs[i], static_cast<double>(i));
    }
    EXPECT_EQ(series.xs(), GetParam().expectedXs);
    EXPECT_EQ(series.ys(), GetParam().expectedYs);
}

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
    EXPECT_EQ(series.append(1, 0), 0);
}

TEST(RecordedSeries, DeletingEveryOtherIndexFromTheTopKeepsTheOddFormerPositions) {
    RecordedSeries series("Iact");
    for (int i = 0; i <= 1000; ++i) {
        series.append(i, -i);
    }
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

TEST(RecordedSeries, DeletionOutOfBoundsIsRefusedAndLeavesTheSeriesUnchanged) {
    RecordedSeries series("Vb");
    for (int i = 0; i < 1000; ++i) {
        series.append(i, i);
    }
    const auto revision = series.revision();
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
    auto changed = [&] {
        bool moved = series.revision() != last;
        last = series.revision();
        return moved;
    };
    series.append(1, 1);
    EXPECT_TRUE(changed());
    series.deleteAt(0);
    EXPECT_TRUE(changed());
    series.clear();
    EXPECT_TRUE(changed());
    EXPECT_EQ(series.title(), "Imax");
}

} // namespace
} // namespace brevant
