/*
 * Feeds made-up rows and gaps, in order of time, to an accumulator and checks the running totals
 * in the rows as well as the summary drawn at the end. Charge and energy are trapezoid sums over
 * neighbouring rows, so constants and straight ramps serve as input: their integrals are known
 * exactly. A pair of rows counts for the earlier row's state, and a gap or a missing value keeps a
 * pair out of the sums. The later tests follow the states, the step count, the extremes and the
 * reason a charge ended.
 */
#include "charge_fixture.h"
#include "charger/charge_summary.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace brevant {
namespace {

using namespace charge_testing;
using std::nullopt;

// Rows every `period` s from `from` up to and including `to`, in one state,
// the current following `current(t)`.
template <typename Current>
ChargeEvents rowsEvery(double period, double from, double to, std::optional<std::int32_t> state,
                       Current current) {
    ChargeEvents rows;
    // The time is computed from the index and not summed up, so rounding does not build up along
    // the way. With 0.5 s up to 3600 s the last row lands on the end itself, which makes 7201
    // rows.
    for (int i = 0; from + i * period <= to; ++i) {
        const double t = from + i * period;
        rows.push_back(rowAt(t, state, current(t)));
    }
    return rows;
}

// I = 0.1 A + 0.02 A/s · t: the trapezoid rule is exact on it.
double ramp(double t) {
    return 0.1 + 0.02 * t;
}
// The ramp's integral in ampere-seconds, 0.1 t + 0.01 t² taken between the two times: 10 + 100 =
// 110 from 0 to 100 s. Callers divide by 3600 to get ampere-hours.
double rampChargeAs(double from, double to) {
    return 0.1 * (to - from) + 0.01 * (to * to - from * from);
}

TEST(ChargeIntegration, HalfAnAmpereForAnHourAtTwoRowsASecondIsHalfAnAmpereHour) {
    const ChargeFeed feed = fed(rowsEvery(0.5, 0, 3600, 2, [](double) { return 0.5; }));
    ASSERT_EQ(feed.rows.size(), 7201u);
    const ChargeSummary summary = feed.summary();
    EXPECT_NEAR(summary.capacityAh, 0.5, 1e-9);
    EXPECT_NEAR(summary.capacityMah, 500.0, 1e-6);
    EXPECT_NEAR(*feed.rows.back().chargingCapacity, 0.5, 1e-9);
    // Row 3600 stands at 1800 s, half way, so it carries half of the final charge. The first row
    // already has a total, and that total is zero, not empty.
    EXPECT_NEAR(*feed.rows[3600].chargingCapacity, 0.25, 1e-9);
    EXPECT_EQ(feed.rows.front().chargingCapacity, 0.0);
    EXPECT_EQ(summary.durationSeconds, 3600.0);
}

TEST(ChargeIntegration, TrapezoidsFollowARampExactlyAtUnevenRowTimes) {
    ChargeEvents rows;
    for (double t : {0.0, 0.3, 1.1, 2.0, 3.7, 3.75, 9.0, 20.5}) {
        rows.push_back(rowAt(t, 2, ramp(t)));
    }
    const ChargeFeed feed = fed(rows);
    for (const ChargeRow& row : feed.rows) {
        SCOPED_TRACE(row.testTime);
        EXPECT_NEAR(*row.chargingCapacity, rampChargeAs(0, row.testTime) / 3600, 1e-15);
    }
    EXPECT_NEAR(feed.summary().capacityAh, rampChargeAs(0, 20.5) / 3600, 1e-15);
}

// For one gap from 40 to 50 s the ramp gives 20 A·s before it and 80 A·s after it, so 100 of the
// full 110 remain.
TEST(ChargeIntegration, AGapTakesOutExactlyTheStretchItCovers) {
    struct Case {
        const char* name;
        double firstRow, lastRow;
        std::vector<ChargeGap> gaps; // each ends on a row, or past the last one
        std::vector<std::pair<double, double>> integrated;
    };
    const Case cases[] = {
        {"one gap", 0, 100, {gapOf(40, 50)}, {{0, 40}, {50, 100}}},
        {"two gaps", 0, 100, {gapOf(10, 12), gapOf(70, 90)}, {{0, 10}, {12, 70}, {90, 100}}},
        {"between rows a second apart", 0, 100, {gapOf(30, 31)}, {{0, 30}, {31, 100}}},
        {"two gaps in a row", 0, 100, {gapOf(40, 45), gapOf(45, 50)}, {{0, 40}, {50, 100}}},
        {"before the first row", 5, 100, {gapOf(0, 5)}, {{5, 100}}},
        {"after the last row", 0, 100, {gapOf(100, 130)}, {{0, 100}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChargeFeed feed;
        std::size_t nextGap = 0;
        for (int t = static_cast<int>(c.firstRow); t <= c.lastRow; ++t) {
            // A gap's edges are not inside it, so the rows at its start and end stay. With gaps
            // from 40 to 45 and 45 to 50 this leaves a row at 45 s that joins no pair on either
            // side.
            bool insideGap = false;
            for (const ChargeGap& gap : c.gaps) {
                insideGap = insideGap || (t > gap.start && t < gap.end);
            }
            if (insideGap) {
                continue;
            }
            // A gap goes in ahead of the row that stands at its end: row 40, gap 40 to 50, row 50.
            // Fed after that row, it would find rows 40 and 50 already taken as neighbours.
            while (nextGap < c.gaps.size() && c.gaps[nextGap].end <= t) {
                feed.add(c.gaps[nextGap++]);
            }
            feed.add(rowAt(t, 2, ramp(t)));
        }
        // Left over is a gap that ends past the last row, such as 100 to 130. It must be listed in
        // the summary but add neither charge nor duration.
        while (nextGap < c.gaps.size()) {
            feed.add(c.gaps[nextGap++]);
        }
        double expected = 0;
        for (const auto& [from, to] : c.integrated) {
            expected += rampChargeAs(from, to);
        }
        const ChargeSummary summary = feed.summary();
        EXPECT_NEAR(summary.capacityAh, expected / 3600, 1e-13);
        ASSERT_EQ(summary.gaps.size(), c.gaps.size());
        EXPECT_EQ(summary.gaps.front().end, c.gaps.front().end);
        EXPECT_EQ(summary.gaps.front().reason, "device away");
        // The duration is the last row's test time counted from zero. A charge whose first row
        // comes at 5 s still lasts 100 s, and a gap after the last row does not lengthen it.
        EXPECT_EQ(summary.durationSeconds, c.lastRow) << "gaps count in the duration";
    }
}

TEST(ChargeIntegration, APairIsIntegratedOnlyWhenBothRowsHaveTheirValues) {
    // One ampere and 4 V from t = 0 to 6, one row a second; the row at 2 s
    // has no current and the row at 4 s no voltage.
    ChargeEvents rows;
    for (int t = 0; t <= 6; ++t) {
        rows.push_back(rowAt(t, 2, t == 2 ? nullopt : std::optional(1.0),
                             t == 4 ? nullopt : std::optional(4.0)));
    }
    const ChargeFeed feed = fed(rows);
    // In ampere-seconds here and watt-seconds below. The current missing at 2 s voids the pairs
    // 1-2 and 2-3 for both sums; the voltage missing at 4 s voids 3-4 and 4-5 for the energy only.
    // A total stands still over a voided pair, but the rows go on carrying it.
    const std::vector<double> capacity = {0, 1, 1, 1, 2, 3, 4};
    const std::vector<double> energy = {0, 4, 4, 4, 4, 4, 8};
    for (std::size_t i = 0; i < feed.rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(*feed.rows[i].chargingCapacity * 3600, capacity[i]);
        EXPECT_DOUBLE_EQ(*feed.rows[i].chargingEnergy * 3600, energy[i]);
    }
}

TEST(ChargeIntegration, EnergyIsTheTrapezoidOfVoltageTimesCurrent) {
    // 0.5 A while Vb rises from 3.6 V by 1 mV/s: the power is linear, so the
    // trapezoids are exact.
    ChargeEvents rows;
    // The step of 2.5 is exact in binary, so adding it up does reach 600 s and the last row has
    // the 4.2 V expected below.
    for (double t = 0; t <= 600; t += 2.5) {
        rows.push_back(rowAt(t, 2, 0.5, 3.6 + 0.001 * t));
    }
    const ChargeSummary summary = fed(rows).summary();
    // 0.5 A times the integral of Vb, 2160 + 180 V·s, makes 1170 W·s, which is 0.325 Wh.
    const double expectedWs = 0.5 * (3.6 * 600 + 0.0005 * 600 * 600);
    EXPECT_NEAR(summary.energyWh, expectedWs / 3600, 1e-12);
    EXPECT_EQ(summary.startVoltage, 3.6);
    EXPECT_NEAR(*summary.endVoltage, 4.2, 1e-12);
}

TEST(ChargeIntegration, EnergyAveragesThePowersNotTheVoltageAndTheCurrent) {
    // 4 W, then 6 W ten seconds later: 50 W·s (the averages of Vb and I
    // would make 3.5 V · 1.5 A · 10 s = 52.5 W·s).
    const ChargeSummary summary = fed({rowAt(0, 2, 1.0, 4.0), rowAt(10, 2, 2.0, 3.0)}).summary();
    EXPECT_NEAR(summary.energyWh * 3600, 50.0, 1e-12);
}

TEST(ChargeIntegration, ValuesThatAreNotFiniteCountAsEmpty) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    const ChargeFeed feed = fed(
        {rowAt(0, 2, 1.0, 4.0), rowAt(1, 2, 1.0, 4.0), rowAt(2, 2, nan, inf), rowAt(3, 2, 1.0, 4.0),
         rowAt(nan, 2, 1.0, 4.0), rowAt(5, 2, 1.0, 4.0), rowAt(6, 2, 1.0, 4.0)});
    const ChargeSummary summary = feed.summary();
    // Integrated: 0-1 and 5-6; the row without a time joins no pair.
    EXPECT_DOUBLE_EQ(summary.capacityAh * 3600, 2.0);
    EXPECT_DOUBLE_EQ(summary.energyWh * 3600, 8.0);
    EXPECT_EQ(summary.maxCurrent, 1.0);
    EXPECT_EQ(summary.maxVoltage, 4.0);
    EXPECT_EQ(summary.durationSeconds, 6.0);
    ASSERT_EQ(summary.states.size(), 1u);
    // State time needs only the two row times, so the pairs 1-2 and 2-3 count although their
    // values are missing. That makes 3 s up to the row at 3 s and 1 s from 5 to 6; the row without
    // a time breaks the chain, and 3 to 5 is not bridged.
    EXPECT_EQ(summary.states[0].seconds, 4.0);
}

TEST(ChargeStates, TimeAndCapacityGoToTheEarlierRowsState) {
    // Initialization 0-10 s at 0 A, Activation 10-30 s at 0.1 A, Rapid
    // 30-100 s at 0.6 A, completed from 100 s at 0 A; a row a second. The
    // pair that crosses a change belongs to the state it leaves.
    auto current = [](double t) { return t < 10 ? 0.0 : t < 30 ? 0.1 : t < 100 ? 0.6 : 0.0; };
    auto state = [](double t) { return t < 10 ? 0 : t < 30 ? 1 : t < 100 ? 2 : 3; };
    ChargeEvents rows;
    for (int t = 0; t <= 105; ++t) {
        // A row whose state did not decode is still in the state before it.
        const std::optional<std::int32_t> decoded = t == 50 ? nullopt : std::optional(state(t));
        rows.push_back(rowAt(t, decoded, current(t)));
    }
    const ChargeSummary summary = fed(rows).summary();
    // State, seconds, ampere-hours. State 1 has 19 pairs at 0.1 A and one crossing pair that
    // averages 0.1 and 0.6 A to 0.35 A·s; state 2 likewise ends with a pair that averages 0.6 and
    // 0 A to 0.3 A·s.
    const std::vector<ChargeStateSummary> expected = {
        {0, 10, 0.05 / 3600},
        {1, 20, (19 * 0.1 + 0.35) / 3600},
        {2, 70, (69 * 0.6 + 0.3) / 3600},
        {3, 5, 0},
    };
    ASSERT_EQ(summary.states.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].state);
        EXPECT_EQ(summary.states[i].state, expected[i].state);
        EXPECT_DOUBLE_EQ(summary.states[i].seconds, expected[i].seconds);
        EXPECT_NEAR(summary.states[i].capacityAh, expected[i].capacityAh, 1e-15);
    }
}

TEST(ChargeStates, NoStateTimeAcrossAGapAndAStateSeenOnceIsListed) {
    const ChargeSummary summary = fed({rowAt(0, 2, 0.6), rowAt(10, 2, 0.6), gapOf(10, 50),
                                       rowAt(50, 2, 0.6), rowAt(60, 6, 0.0)})
                                      .summary();
    ASSERT_EQ(summary.states.size(), 2u);
    // Ten seconds on each side of the gap; the 40 s within it belong to no state. The row in state
    // 6 has no successor, so that state is listed with zero time.
    EXPECT_EQ(summary.states[0].seconds, 20.0);
    EXPECT_EQ(summary.states[1].state, 6);
    EXPECT_EQ(summary.states[1].seconds, 0.0);
}

TEST(ChargeStates, StepCountsStartAtOneAndGrowAtEachChangeOfState) {
    // Rows a second apart: `since` is the test time of the first row in the
    // state the last row showed.
    struct Case {
        const char* name;
        std::vector<std::optional<std::int32_t>> states;
        std::vector<std::int64_t> steps;
        std::optional<double> since;
    };
    // The first row opens step 1 whether or not its state decodes, and the first state that
    // decodes opens no further step. Undecoded rows are passed over in the comparison, so 2, none,
    // 2 stays a single step that began at 0 s.
    const Case cases[] = {
        {"a plain charge", {0, 0, 1, 1, 2, 2, 3}, {1, 1, 2, 2, 3, 3, 4}, 6},
        {"rows without a state keep the step",
         {0, nullopt, 1, nullopt, 1, 2},
         {1, 1, 2, 2, 2, 3},
         5},
        {"no state before the first one decodes", {nullopt, nullopt, 2, 2, 3}, {1, 1, 1, 1, 2}, 4},
        {"back to a former state is a new step", {2, 3, 2, 2, 3}, {1, 2, 3, 3, 4}, 4},
        {"the same state after an undecoded one", {2, nullopt, 2}, {1, 1, 1}, 0},
        {"no state at all", {nullopt, nullopt}, {1, 1}, nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChargeFeed feed;
        for (std::size_t i = 0; i < c.states.size(); ++i) {
            feed.add(rowAt(static_cast<double>(i), c.states[i], 0.1));
        }
        std::vector<std::int64_t> steps;
        for (const ChargeRow& row : feed.rows) {
            steps.push_back(row.stepCount);
        }
        EXPECT_EQ(steps, c.steps);
        EXPECT_EQ(feed.summary().steps, c.steps.back());
        EXPECT_EQ(feed.accumulator.stateSince(), c.since);
    }
}

TEST(ChargeSummaryValues, ExtremesAndEndVoltagesSkipEmptyValues) {
    std::vector<ChargeRow> rows = {
        rowAt(0, 1, nullopt, nullopt), rowAt(1, 1, -0.02, 3.1), rowAt(2, 2, 0.65, 3.9),
        rowAt(3, 2, 0.6, 4.25),        rowAt(4, 3, 0.0, 4.2),   rowAt(5, 3, nullopt, nullopt),
    };
    const std::vector<std::optional<double>> thermistor = {nullopt, 0.9, 0.4, 0.7, 1.1, nullopt};
    ChargeFeed feed;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i].thermistorVoltage = thermistor[i];
        feed.add(rows[i]);
    }
    const ChargeSummary summary = feed.summary();
    // Rows 0 and 5 carry no values, so the start and end voltages come from rows 1 and 4. The
    // empty rows still count among the six.
    EXPECT_EQ(summary.startVoltage, 3.1);
    EXPECT_EQ(summary.endVoltage, 4.2);
    EXPECT_EQ(summary.maxCurrent, 0.65);
    EXPECT_EQ(summary.maxVoltage, 4.25);
    EXPECT_EQ(summary.minThermistorVoltage, 0.4);
    EXPECT_EQ(summary.maxThermistorVoltage, 1.1);
    EXPECT_EQ(summary.rows, 6);
}

TEST(ChargeSummaryValues, AChargeWithoutRowsSumsToNothing) {
    ChargeAccumulator accumulator;
    const ChargeSummary summary = accumulator.summary(ChargeStop::NewCharge);
    EXPECT_EQ(summary.rows, 0);
    // Zero steps means that no row came in, as the first row already makes it one. Readings that
    // never occurred are empty, while sums are zero.
    EXPECT_EQ(summary.steps, 0);
    EXPECT_EQ(summary.durationSeconds, 0.0);
    EXPECT_EQ(summary.capacityAh, 0.0);
    EXPECT_FALSE(summary.startVoltage);
    EXPECT_FALSE(summary.maxCurrent);
    EXPECT_TRUE(summary.states.empty());
    EXPECT_EQ(chargeEndText(summary.end), "new charge");
}

// An error code other than 0, or state 3, sets the reported end, and a later report replaces an
// earlier one. State 6 without an error reports nothing, so 3 followed by 6 is still completed.
// Within one row the error code wins over state 3. The caller's stop reason shows only when the
// rows reported nothing.
TEST(ChargeEndReason, TheChargersLatestWordElseTheCallersReason) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::optional<std::int32_t>, std::optional<std::int32_t>>> rows;
        ChargeStop otherwise;
        const char* text;
    };
    const Case cases[] = {
        {"completed", {{2, 0}, {3, 0}}, ChargeStop::ProgramExit, "completed"},
        {"completed, then left until the program closed",
         {{3, 0}, {6, 0}},
         ChargeStop::ProgramExit,
         "completed"},
        {"completed before a new StartFrame", {{3, 0}}, ChargeStop::NewCharge, "completed"},
        {"an error", {{1, 0}, {4, 3}}, ChargeStop::ProgramExit, "error 3 Activation Timeout Error"},
        {"an error after completing",
         {{3, 0}, {4, 5}},
         ChargeStop::Interrupted,
         "error 5 Full Timeout Error"},
        {"completed after an error it recovered from",
         {{4, 2}, {2, 0}, {3, 0}},
         ChargeStop::ProgramExit,
         "completed"},
        {"an error code outranks state 3 in one frame",
         {{3, 4}},
         ChargeStop::ProgramExit,
         "error 4 Rapid Timeout Error"},
        {"an error code without a text", {{4, 9}}, ChargeStop::ProgramExit, "error 9"},
        {"state Error without an error code", {{4, 0}}, ChargeStop::NewCharge, "new charge"},
        {"an error code that did not decode",
         {{4, nullopt}},
         ChargeStop::Interrupted,
         "interrupted"},
        {"a state that did not decode", {{nullopt, 0}}, ChargeStop::ProgramExit, "program exit"},
        {"still charging at a new StartFrame", {{2, 0}}, ChargeStop::NewCharge, "new charge"},
        {"still charging at the program's exit", {{2, 0}}, ChargeStop::ProgramExit, "program exit"},
        {"a log that stops while charging",
         {{1, 0}, {2, 0}},
         ChargeStop::Interrupted,
         "interrupted"},
        {"no rows at all", {}, ChargeStop::Interrupted, "interrupted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChargeFeed feed;
        for (const auto& [state, error] : c.rows) {
            ChargeRow row = rowAt(static_cast<double>(feed.rows.size()), state, 0.1);
            row.errorCode = error;
            feed.add(row);
        }
        EXPECT_EQ(chargeEndText(feed.summary(c.otherwise).end), c.text);
        // The end is found in two ways, from the whole list of rows and by the accumulator as rows
        // come in. Both must agree, also on there being no report.
        EXPECT_EQ(chargerReportedEnd(feed.rows), feed.accumulator.reportedEnd());
    }
}

} // namespace
} // namespace brevant
