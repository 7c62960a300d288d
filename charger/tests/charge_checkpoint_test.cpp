/*
 * Feeds one eventful charge to an accumulator, stops after every possible number of events and
 * resumes from the checkpoint taken there. Each resumed run must give the same rows and summary as
 * a run that was never stopped. A second test shows that a checkpoint stays as it was when its
 * accumulator takes further rows.
 */
#include "charge_fixture.h"
#include "charger/charge_summary.h"
#include "testing/same_summary.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <vector>

namespace brevant {
namespace {

using namespace charge_testing;
using std::nullopt;
using testing::expectSameSummary;

// A charge that keeps every part of the accumulator busy: four states, the
// Activation-to-Rapid step, rows without a state, a current, a voltage or a
// time, two gaps, the constant-voltage point (with kBusyFullVoltage) and an
// error report.
constexpr double kBusyFullVoltage = 4.1;

ChargeEvents busyCharge() {
    ChargeEvents events;
    auto add = [&](double t, std::optional<std::int32_t> state, std::optional<double> current,
                   std::optional<double> voltage) {
        ChargeRow row = rowAt(t, state, current, voltage);
        row.thermistorVoltage = 0.6 + 0.001 * t;
        events.push_back(row);
    };
    for (int i = 0; i <= 60; ++i) {
        const double t = 0.5 * i;
        // State 0 lasts up to t = 4.5, state 1 runs from 5 to 15 and state 2 starts at 15.5. There
        // the current goes from 0.1 to 0.6 and the voltage from 3.525 to 3.65, so the resistance
        // estimate is about 0.125 / 0.5 = 0.25.
        const std::int32_t state = t < 5 ? 0 : t < 15.5 ? 1 : 2;
        const double current = state == 0 ? 0.0 : state == 1 ? 0.1 : 0.6;
        add(t, i == 12 ? nullopt : std::optional(state), i == 20 ? nullopt : std::optional(current),
            i == 22 ? nullopt : std::optional(3.5 + 0.25 * current));
    }
    // Gaps are made in place: from a moved-in gap, g++ 12 warns that the row
    // the variant does not hold may be read uninitialized.
    events.emplace_back(std::in_place_type<ChargeGap>, gapOf(30, 34));
    add(34, 2, 0.6, 3.66);
    // The NaN time also makes this row's thermistor voltage NaN, since add derives one from the
    // other.
    add(std::numeric_limits<double>::quiet_NaN(), 2, 0.6, 3.67);
    add(35, 2, 0.55, 3.7);
    events.emplace_back(std::in_place_type<ChargeGap>, gapOf(35, 36));
    for (int i = 0; i <= 10; ++i) {
        // Reaching 4.1 in state 2 puts the constant-voltage point at t = 36; the state 2 rows
        // after it give that phase a duration before state 3 begins at 42.
        add(36 + i, i < 6 ? 2 : 3, i < 6 ? 0.5 : 0.0, 4.1);
    }
    ChargeRow error = rowAt(47, 4, 0.0, 4.0);
    error.errorCode = 5;
    events.push_back(error);
    return events;
}

TEST(ChargeCheckpoint, ResumingAtAnyPointGivesTheSameRowsAndSummary) {
    const ChargeEvents events = busyCharge();
    ChargeFeed straight;
    straight.accumulator.setFullVoltage(kBusyFullVoltage);
    straight.add(events);
    const ChargeSummary expected = straight.summary(ChargeStop::Interrupted);
    // The charge must reach every part, or resuming would prove little.
    ASSERT_TRUE(expected.internalResistance);
    ASSERT_TRUE(expected.constantVoltage);
    ASSERT_GT(expected.constantVoltage->constantVoltageSeconds, 0);
    ASSERT_EQ(expected.gaps.size(), 2u);
    ASSERT_EQ(expected.states.size(), 5u);
    ASSERT_EQ(chargeEndText(expected.end), "error 5 Full Timeout Error");

    // Both ends are included: k = 0 resumes an accumulator that has taken no event, and k =
    // events.size() leaves nothing to add afterwards.
    for (std::size_t k = 0; k <= events.size(); ++k) {
        SCOPED_TRACE("checkpoint after " + std::to_string(k) + " events");
        ChargeFeed before;
        before.accumulator.setFullVoltage(kBusyFullVoltage);
        before.add(ChargeEvents(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(k)));
        const ChargeAccumulator::Checkpoint checkpoint = before.accumulator.checkpoint();

        // The full voltage is not set again, so it has to come out of the checkpoint. The rows so
        // far are handed over so that the comparison below covers the whole charge.
        ChargeFeed after{ChargeAccumulator::resume(checkpoint), before.rows};
        after.add(ChargeEvents(events.begin() + static_cast<std::ptrdiff_t>(k), events.end()));

        ASSERT_EQ(after.rows.size(), straight.rows.size());
        for (std::size_t i = 0; i < straight.rows.size(); ++i) {
            EXPECT_EQ(after.rows[i].stepCount, straight.rows[i].stepCount) << "row " << i;
            EXPECT_EQ(after.rows[i].chargingCapacity, straight.rows[i].chargingCapacity)
                << "row " << i;
            EXPECT_EQ(after.rows[i].chargingEnergy, straight.rows[i].chargingEnergy) << "row " << i;
        }
        expectSameSummary(after.summary(ChargeStop::Interrupted), expected);
    }
}

TEST(ChargeCheckpoint, ACheckpointIsACopyTheAccumulatorGoesOnWithout) {
    ChargeFeed feed = fed({rowAt(0, 2, 1.0, 4.0), rowAt(1, 2, 1.0, 4.0)});
    const ChargeAccumulator::Checkpoint checkpoint = feed.accumulator.checkpoint();
    feed.add(rowAt(2, 3, 1.0, 4.0));
    const ChargeAccumulator resumed = ChargeAccumulator::resume(checkpoint);
    // 1 A over the one second between the first two rows is 1 As; the row at t = 2 adds another 1
    // As to feed alone, which ends at 2.
    EXPECT_DOUBLE_EQ(resumed.summary(ChargeStop::ProgramExit).capacityAh * 3600, 1.0);
    EXPECT_EQ(resumed.summary(ChargeStop::ProgramExit).end.kind, ChargeEndKind::ProgramExit);
    EXPECT_DOUBLE_EQ(feed.summary().capacityAh * 3600, 2.0);
}

} // namespace
} // namespace brevant
