/*
 * Checks how a charge's figures are judged against the cell's earlier charges, from the bottom up:
 * the quantile, the fence built from quartiles, then the flagging that puts each figure against
 * its fence. The flagging tests start from a usual charge, change single figures in a copy, and
 * join histories with the oldest charge first, since only the latest ones count. What was flagged
 * is compared as one comma-separated string, so the order of the figures is tested along with the
 * choice.
 */
#include "logbook/fences.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace brevant::fences {
namespace {

// The switch has no default, so a compiler that checks switches over enums can point out a figure
// added later. The question mark is left for values that name no figure.
std::string nameOf(Figure figure) {
    switch (figure) {
    case Figure::Capacity:
        return "capacity";
    case Figure::Energy:
        return "energy";
    case Figure::InternalResistance:
        return "resistance";
    case Figure::TimeInRapid:
        return "time in Rapid";
    case Figure::Duration:
        return "duration";
    }
    return "?";
}

// A typical charge of a 2000 mAh cell from 3.60 V; `n` spreads the figures
// over the few per cent that real charges differ by.
ChargeFigures usual(int n = 0) {
    // The spreads repeat after five charges: usual(3) has 2040 mAh and usual(4) has 1960. The
    // start voltage is left out of it, so that all usual charges stay comparable.
    const double spreads[] = {0, 0.01, -0.01, 0.02, -0.02};
    const double spread = 1 + spreads[n % 5];
    return {3.60, 2000 * spread, 7.4 * spread, 0.050 * spread, 3000 * spread, 5400 * spread};
}

// The charge at index 0 is the oldest. Ten charges hold each of the five spreads twice.
std::vector<ChargeFigures> usualCharges(int count) {
    std::vector<ChargeFigures> charges;
    for (int i = 0; i < count; ++i) {
        charges.push_back(usual(i));
    }
    return charges;
}

// The charge is taken by value, so the caller's stays as it was. The member pointer picks the
// figure, and nullopt clears it.
ChargeFigures with(ChargeFigures charge, std::optional<double> ChargeFigures::*figure,
                   std::optional<double> value) {
    charge.*figure = value;
    return charge;
}

// The left history is the older one: b is put after a.
std::vector<ChargeFigures> operator+(std::vector<ChargeFigures> a,
                                     const std::vector<ChargeFigures>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Gives an empty string when nothing is flagged, which is what the quiet cases expect.
std::string flaggedNames(const ChargeFigures& charge, const std::vector<ChargeFigures>& earlier) {
    std::string names;
    for (const FlaggedFigure& flagged : figuresOutsideFences(charge, earlier)) {
        names += (names.empty() ? "" : ", ") + nameOf(flagged.figure);
    }
    return names;
}

TEST(Fences, QuartilesInterpolateBetweenTheSortedValues) {
    const struct {
        std::vector<double> sorted;
        double p;
        double quantile;
    } cases[] = {
        {{1, 2, 3, 4}, 0.25, 1.75}, {{1, 2, 3, 4}, 0.5, 2.5}, {{1, 2, 3, 4}, 0.75, 3.25},
        {{1, 2, 3, 4, 5}, 0.25, 2}, {{10, 20}, 0.75, 17.5},   {{7}, 0.25, 7},
        {{1, 2, 3, 4}, 1, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.sorted.size() << " values, p " << c.p);
        EXPECT_DOUBLE_EQ(quantile(c.sorted, c.p), c.quantile);
    }
}

// The floor is a share of the median. In the narrow case the median is 100.5, and a tenth of it
// gives 90.45 to 110.55, far wider than the 0.75 that 1.5 interquartile ranges would add. The
// first case is given unsorted, so the fence has to do its own sorting.
TEST(Fences, AFenceReachesOneAndAHalfInterquartileRangesOrTheFloor) {
    const struct {
        const char* name;
        std::vector<double> values;
        double floor;
        double low, high;
    } cases[] = {
        // Q1 1.75, Q3 3.25: 1.5 IQR is 2.25.
        {"the range beyond the floor", {4, 1, 3, 2}, 0.02, -0.5, 5.5},
        {"all alike, held open by the floor", {2000, 2000, 2000, 2000, 2000}, 0.02, 1960, 2040},
        {"a narrow range, widened to the floor",
         {100, 100.5, 101, 100, 100.5},
         0.10,
         90.45,
         110.55},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Fence fence = tukeyFence(c.values, c.floor);
        EXPECT_DOUBLE_EQ(fence.low, c.low);
        EXPECT_DOUBLE_EQ(fence.high, c.high);
    }
}

TEST(Fences, AFigureIsFlaggedOnlyAgainstEnoughComparableCharges) {
    const ChargeFigures halfCapacity = with(usual(), &ChargeFigures::capacityMah, 1000);
    // At 3.70 V it starts 0.10 V above the usual charges, too far off to be compared, while the
    // 3.65 V below is just near enough.
    ChargeFigures fromHigher = halfCapacity;
    fromHigher.startVoltageV = 3.70;
    std::vector<ChargeFigures> fromEdgeOfBand = usualCharges(5);
    for (ChargeFigures& charge : fromEdgeOfBand) {
        charge.startVoltageV = 3.65;
    }
    // Six charges alike in capacity but begun at 3.80 V. With the four usual ones before them they
    // make ten, of which four are comparable, one too few.
    std::vector<ChargeFigures> halfFull = usualCharges(6);
    for (ChargeFigures& charge : halfFull) {
        charge.startVoltageV = 3.80;
        charge.capacityMah = 1000;
    }
    // Older charges that gave half the capacity, then ten usual ones.
    const std::vector<ChargeFigures> fiveHalfThenTenUsual =
        std::vector<ChargeFigures>(5, halfCapacity) + usualCharges(10);
    // With no spread in the history the floors alone decide. The cases below bracket them: between
    // 1.9 and 2.1 % for capacity and energy, between 9 and 11 % for resistance, and none for time
    // in Rapid, where a single second is flagged.
    const std::vector<ChargeFigures> alike(10, usual());

    // In the case of the last ten, the five older charges at 1000 mAh would pull the lower
    // quartile down to 1000 if they counted, and the halved capacity would pass unflagged.
    const struct {
        const char* name;
        ChargeFigures charge;
        std::vector<ChargeFigures> earlier;
        const char* flagged;
    } cases[] = {
        {"no earlier charge", halfCapacity, {}, ""},
        {"four earlier charges are too few", halfCapacity, usualCharges(4), ""},
        {"five are enough", halfCapacity, usualCharges(5), "capacity"},
        {"a usual charge", usual(3), usualCharges(10), ""},
        {"started outside the band of the others", fromHigher, usualCharges(10), ""},
        {"the edge of the band is in it", halfCapacity, fromEdgeOfBand, "capacity"},
        {"charges from elsewhere do not count", halfCapacity, usualCharges(4) + halfFull, ""},
        {"only the last ten count", halfCapacity, fiveHalfThenTenUsual, "capacity"},
        {"identical charges, within the floors",
         {3.60, 2000 * 1.019, 7.4 * 0.981, 0.050 * 1.09, 3000, 5400},
         alike,
         ""},
        {"identical charges, beyond the floors",
         {3.60, 2000 * 1.021, 7.4 * 0.979, 0.050 * 1.11, 3001, 5400},
         alike,
         "capacity, energy, resistance, time in Rapid"},
        {"everything off",
         {3.60, 1000, 3.7, 0.2, 6000, 10000},
         usualCharges(10),
         "capacity, energy, resistance, time in Rapid, duration"},
        {"a figure the charge did not give",
         with(halfCapacity, &ChargeFigures::capacityMah, std::nullopt), usualCharges(10), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(flaggedNames(c.charge, c.earlier), c.flagged);
    }
}

// Clearing six of ten leaves four resistances, one fewer than a fence needs, although there are
// enough charges.
TEST(Fences, AFigureMostEarlierChargesLackHasNoFence) {
    std::vector<ChargeFigures> earlier = usualCharges(10);
    for (std::size_t i = 0; i < 6; ++i) {
        earlier[i].internalResistanceOhm.reset();
    }
    const ChargeFigures highResistance = with(usual(), &ChargeFigures::internalResistanceOhm, 0.2);
    EXPECT_EQ(flaggedNames(highResistance, earlier), "");
    // Five charges with it among the last ten are enough; older ones do not
    // fill the gap.
    earlier[5].internalResistanceOhm = 0.050;
    EXPECT_EQ(flaggedNames(highResistance, earlier), "resistance");
    earlier[5].internalResistanceOhm.reset();
    // Inserted at the front, the three are the oldest of thirteen. The last ten are the same as
    // before, with four resistances among them.
    earlier.insert(earlier.begin(), 3, usual());
    EXPECT_EQ(flaggedNames(highResistance, earlier), "");
}

// Ten charges at 2000 mAh have no spread, so the fence is the median and 2 % of it to either side,
// 1960 to 2040.
TEST(Fences, AFlaggedFigureCarriesItsValueAndFence) {
    const std::vector<ChargeFigures> alike(10, usual());
    const std::vector<FlaggedFigure> flagged =
        figuresOutsideFences(with(usual(), &ChargeFigures::capacityMah, 1000), alike);
    ASSERT_EQ(flagged.size(), 1U);
    EXPECT_EQ(flagged[0].figure, Figure::Capacity);
    EXPECT_EQ(flagged[0].value, 1000);
    EXPECT_DOUBLE_EQ(flagged[0].fence.low, 1960);
    EXPECT_DOUBLE_EQ(flagged[0].fence.high, 2040);
}

} // namespace
} // namespace brevant::fences
