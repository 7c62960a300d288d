// A cell's trend: each completed charge fenced by the cell's comparable
// completed charges before it, and its capacity as a share of the rated one
// or of the cell's first charges.

#include "logbook/charge_trend.h"
#include "testing/charge_sidecars.h"

#include <gtest/gtest.h>

namespace brevant {
namespace {

using testing::ChargeFiguresGiven;

// The number n places the charge: it goes into the path as 100 + n, so that no two charges of a
// test share a log, and it becomes the start time.
IndexedCharge chargeOf(const ChargeFiguresGiven& given, int n) {
    IndexedCharge charge = indexedChargeOf("/logs/" + std::to_string(100 + n) + ".bdf.csv",
                                           testing::sidecarWith(given), {}, n);
    // The path holds no date to take a start from, so it is set by hand, one second after the
    // charge before.
    charge.startUnixS = n;
    return charge;
}

// Keeps the order in which the trend lists its outliers, so the expected keys have to be written
// in that order too.
std::vector<std::string> outlierKeys(const TrendEntry& entry) {
    std::vector<std::string> keys;
    for (const fences::FlaggedFigure& flagged : entry.outliers) {
        keys.emplace_back(figureKey(flagged.figure));
    }
    return keys;
}

// Earlier charges of the same figures with a spread of readings, then the
// one charge looked at.
std::vector<IndexedCharge> historyThen(int earlier, const ChargeFiguresGiven& last) {
    std::vector<IndexedCharge> charges;
    // The figures cycle with different periods: capacity runs 2000, 2005, 2010 mAh, energy
    // alternates between 7.40 and 7.41 Wh, and the times take four steps of 10 s. The quartiles
    // thus lie apart, as they would for real readings.
    for (int n = 0; n < earlier; ++n) {
        charges.push_back(chargeOf({.capacityMah = 2000.0 + 5 * (n % 3),
                                    .energyWh = 7.40 + 0.01 * (n % 2),
                                    .irOhm = 0.050 + 0.001 * (n % 3),
                                    .rapidS = 3000.0 + 10 * (n % 4),
                                    .durationS = 3600.0 + 10 * (n % 4)},
                                   n));
    }
    // Its number follows the last earlier one, so it starts after all of them. Figures that a case
    // leaves out keep the defaults of ChargeFiguresGiven.
    charges.push_back(chargeOf(last, earlier));
    return charges;
}

// Take the lost tenth: eight earlier capacities have the median 2005 mAh, and 2 % of that opens
// the fence to about 1965 to 2045 mAh, so 1800 falls below it. With four earlier charges even 1000
// mAh goes unflagged, for want of a fence.
TEST(ChargeTrend, AChargeIsFlaggedOnlyAgainstEnoughComparableChargesBeforeIt) {
    const struct {
        const char* name;
        int earlier;
        ChargeFiguresGiven last;
        std::vector<std::string> flagged;
    } cases[] = {
        {"like the others", 10, {.capacityMah = 2004, .energyWh = 7.41}, {}},
        {"half the current: twice as long in Rapid",
         10,
         {.capacityMah = 2003, .energyWh = 7.40, .rapidS = 6000, .durationS = 6600},
         {"rapid_s", "duration_s"}},
        {"a lost tenth of its capacity",
         8,
         {.capacityMah = 1800, .energyWh = 6.66},
         {"capacity_mAh", "energy_Wh"}},
        {"resistance up by half", 6, {.irOhm = 0.075}, {"ir_ohm"}},
        {"too few before it", 4, {.capacityMah = 1000, .energyWh = 3.7}, {}},
        {"started from a voltage outside the band",
         10,
         {.startVoltage = 3.80, .capacityMah = 1000, .energyWh = 3.7},
         {}},
        {"not completed", 10, {.capacityMah = 1000, .energyWh = 3.7, .completed = false}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<IndexedCharge> charges = historyThen(c.earlier, c.last);
        const std::vector<TrendEntry> trend = chargeTrend(charges, std::nullopt);
        ASSERT_EQ(trend.size(), charges.size());
        EXPECT_EQ(outlierKeys(trend.back()), c.flagged);
        // The history itself has to stay unflagged. Its first five charges have fewer than five
        // before them, and the later ones repeat figures already seen.
        for (std::size_t n = 0; n + 1 < trend.size(); ++n) {
            EXPECT_TRUE(trend[n].outliers.empty()) << n;
        }
    }
}

// Without any spread the interquartile range is zero, and the fence would shut on the one value if
// the floor did not hold it open.
TEST(ChargeTrend, IdenticalChargesFlagNoReadingNoise) {
    std::vector<IndexedCharge> charges;
    for (int n = 0; n < 8; ++n) {
        charges.push_back(chargeOf({}, n));
    }
    // 1 % less: inside the 2 % floor; 3 % less: outside.
    charges.push_back(chargeOf({.capacityMah = 1980, .energyWh = 7.40}, 8));
    // The 1980 mAh charge is now part of the history, but with eight others at 2000 both quartiles
    // stay at 2000 and the fence at 1960 to 2040, so 1940 is flagged.
    charges.push_back(chargeOf({.capacityMah = 1940, .energyWh = 7.40}, 9));
    const std::vector<TrendEntry> trend = chargeTrend(charges, std::nullopt);
    EXPECT_EQ(outlierKeys(trend[8]), std::vector<std::string>{});
    EXPECT_EQ(outlierKeys(trend[9]), std::vector<std::string>{"capacity_mAh"});
}

// Without a rated capacity the base is the median of the first completed charges, and the charges
// inside that base are measured by it as well: 1900 of 2000 gives 95 %.
TEST(ChargeTrend, CapacityIsAShareOfTheRatedOneElseOfTheFirstFiveCompletedCharges) {
    std::vector<IndexedCharge> charges;
    const double capacities[] = {1900, 1000, 2000, 2100, 1950, 2050, 1800};
    for (int n = 0; n < 7; ++n) {
        charges.push_back(chargeOf({.capacityMah = capacities[n], .completed = n != 1}, n));
    }
    // Completed first five: 1900, 2000, 2100, 1950, 2050, whose median is 2000.
    const std::vector<TrendEntry> own = chargeTrend(charges, std::nullopt);
    EXPECT_DOUBLE_EQ(*own[0].capacityPercent, 95.0);
    // The charge that did not complete stays out of the base but still gets its share: 1000 of
    // 2000.
    EXPECT_DOUBLE_EQ(*own[1].capacityPercent, 50.0);
    // The seventh charge is the sixth completed one. Were it counted in, the median would be 1975
    // and the share would no longer be 90 %.
    EXPECT_DOUBLE_EQ(*own[6].capacityPercent, 90.0);
    // A rated capacity takes the place of the cell's own base: 1800 of 2500 is 72 %.
    const std::vector<TrendEntry> rated = chargeTrend(charges, 2500.0);
    EXPECT_DOUBLE_EQ(*rated[6].capacityPercent, 72.0);
    // The span holds just the charge that did not complete, so there is no base and the share
    // stays empty.
    EXPECT_FALSE(
        chargeTrend(std::span(charges).first(2).subspan(1), std::nullopt)[0].capacityPercent);
}

TEST(ChargeTrend, AFlaggedFigureIsToldWithItsUnitAndItsUsualRange) {
    using fences::Figure;
    // Values and fences are given in mAh, Wh, ohms and seconds, and the text converts them: 5700 s
    // becomes 95 min, 0.0624 ohms becomes 62 milliohms. A decimal is added where whole numbers
    // would mislead: 1989.7 would round to 1990, the same as the low end it lies below.
    const struct {
        fences::FlaggedFigure flagged;
        const char* text;
    } cases[] = {
        {{Figure::Capacity, 1870.4, {1990.2, 2049.6}},
         "1870 mAh, below its usual 1990\u20132050 mAh"},
        {{Figure::Energy, 7.9, {7.31, 7.48}}, "7.90 Wh, above its usual 7.31\u20137.48 Wh"},
        {{Figure::InternalResistance, 0.0624, {0.048, 0.053}},
         "62 m\u03a9, above its usual 48\u201353 m\u03a9"},
        {{Figure::TimeInRapid, 5700, {3480, 3660}},
         "95 min in Rapid, above its usual 58\u201361 min"},
        // A small cell's narrow range, and a figure just outside one.
        {{Figure::Capacity, 4.545, {9.0, 9.37}}, "4.5 mAh, below its usual 9.0\u20139.4 mAh"},
        {{Figure::Duration, 57, {60, 64}}, "0.9 min, below its usual 1.0\u20131.1 min"},
        {{Figure::Capacity, 1989.7, {1990.2, 2049.6}},
         "1989.7 mAh, below its usual 1990.2\u20132049.6 mAh"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(flaggedFigureText(c.flagged), c.text);
    }
}

} // namespace
} // namespace brevant
