/*
 * Checks the estimate of a battery's internal resistance from the jump in current when a charge
 * goes from Activation to Rapid. The charges are built from stretches of rows whose voltage
 * follows a known straight line, so the right answer is fixed beforehand and a stray reading is a
 * deliberate departure from that line. The estimate compares up to three frames before the step
 * with up to three after it, and the cases probe which frames may count: gaps, distance in time,
 * the size of the step and the step frame itself.
 */
#include "charge_fixture.h"
#include "charger/charge_summary.h"

#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace brevant {
namespace {

using namespace charge_testing;
using std::nullopt;

// The battery of these charges: Vb = OCV + R·I.
constexpr double kOcv = 3.6;
constexpr double kResistance = 0.25;
// Gives 3.625 V at 0.1 A and 3.75 V at 0.6 A, so the usual step here is 0.125 V over 0.5 A, which
// is 0.25 ohm.
double onModel(double current) {
    return kOcv + kResistance * current;
}

constexpr std::int32_t kActivation = 1;
constexpr std::int32_t kRapid = 2;

ChargeEvents reading(double t, std::optional<std::int32_t> state, double current, double voltage) {
    return {rowAt(t, state, current, voltage)};
}

// Rows every `period` s from `from`, before `to`, at one reading.
ChargeEvents stretchAt(std::int32_t state, double from, double to, double period, double current,
                       double voltage) {
    ChargeEvents rows;
    // The end is left out, so stretches that meet at 10 s do not both contribute a row for that
    // time, and the first row of the later stretch is the step frame.
    for (int i = 0; from + i * period < to; ++i) {
        rows.push_back(rowAt(from + i * period, state, current, voltage));
    }
    return rows;
}

// The same, with the voltage the model gives.
ChargeEvents stretch(std::int32_t state, double from, double to, double period, double current) {
    return stretchAt(state, from, to, period, current, onModel(current));
}

ChargeEvents gap(double start, double end) {
    return {gapOf(start, end)};
}

struct Expected {
    // Empty when the charge must give no estimate; the other fields are then not compared.
    std::optional<double> resistance;
    std::int32_t framesBefore = 0;
    std::int32_t framesAfter = 0;
    double stepTime = 10;
};

struct Case {
    const char* name;
    ChargeEvents events;
    Expected expected;
};

void expectEstimate(const Case& c) {
    SCOPED_TRACE(c.name);
    const auto estimate = fed(c.events).summary().internalResistance;
    // The two must agree on whether there is an estimate before either is dereferenced. Once they
    // do, having none is a pass.
    ASSERT_EQ(estimate.has_value(), c.expected.resistance.has_value());
    if (!estimate) {
        return;
    }
    EXPECT_NEAR(estimate->resistance, *c.expected.resistance, 1e-12);
    EXPECT_EQ(estimate->framesBefore, c.expected.framesBefore);
    EXPECT_EQ(estimate->framesAfter, c.expected.framesAfter);
    EXPECT_EQ(estimate->stepTime, c.expected.stepTime);
}

// Activation at 0.1 A until 10 s, Rapid at 0.6 A from then on.
ChargeEvents activationThenRapid(double period) {
    // At two rows a second the frames used are 8.5, 9 and 9.5 s before the step and 10.5, 11 and
    // 11.5 s after it; the frame at 10 s marks the step and is not counted.
    return joined({stretch(kActivation, 0, 10, period, 0.1), stretch(kRapid, 10, 20, period, 0.6)});
}

TEST(InternalResistance, StepFromActivationToRapidGivesTheBatterysResistance) {
    // The size of the step counts and not its direction, so a fall from 0.6 to 0.1 A gives the
    // same resistance. A step of only 0.05 A is passed over, and the estimate then comes from the
    // next one, at 30 s.
    const Case cases[] = {
        {"two frames a second", activationThenRapid(0.5), {kResistance, 3, 3}},
        {"fifty frames a second", activationThenRapid(0.02), {kResistance, 3, 3}},
        {"a step of 0.125 A",
         joined({stretch(kActivation, 0, 10, 0.5, 0.125), stretch(kRapid, 10, 20, 0.5, 0.25)}),
         {kResistance, 3, 3}},
        {"a step down",
         joined({stretch(kActivation, 0, 10, 0.5, 0.6), stretch(kRapid, 10, 20, 0.5, 0.1)}),
         {kResistance, 3, 3}},
        {"a row without a state between the two",
         joined({stretch(kActivation, 0, 9, 0.5, 0.1), reading(9, nullopt, 0.1, onModel(0.1)),
                 stretch(kRapid, 10, 20, 0.5, 0.6)}),
         {kResistance, 3, 3}},
        {"the first step too small, a later one large enough",
         joined({stretch(kActivation, 0, 10, 0.5, 0.1), stretch(kRapid, 10, 20, 0.5, 0.15),
                 stretch(kActivation, 20, 30, 0.5, 0.1), stretch(kRapid, 30, 40, 0.5, 0.6)}),
         {kResistance, 3, 3, 30}},
    };
    for (const Case& c : cases) {
        expectEstimate(c);
    }
}

TEST(InternalResistance, NoEstimateWithoutAClearStepOnBothSides) {
    // One side without a usable frame is enough to give up. With a gap from 10 to 12 s, or with
    // the next Rapid frame only at 15.5 s, the step frame stands alone, and it does not count for
    // the side after.
    const Case cases[] = {
        {"a step under 0.1 A",
         joined({stretch(kActivation, 0, 10, 0.5, 0.1), stretch(kRapid, 10, 20, 0.5, 0.19)}),
         {}},
        {"no Activation before Rapid",
         joined({stretch(0, 0, 10, 0.5, 0.1), stretch(kRapid, 10, 20, 0.5, 0.6)}),
         {}},
        {"a gap across the step",
         joined({stretch(kActivation, 0, 10, 0.5, 0.1), gap(9.5, 10),
                 stretch(kRapid, 10, 20, 0.5, 0.6)}),
         {}},
        {"a gap right after the step frame",
         joined({stretch(kActivation, 0, 10, 0.5, 0.1), reading(10, kRapid, 0.6, onModel(0.6)),
                 gap(10, 12), stretch(kRapid, 12, 20, 0.5, 0.6)}),
         {}},
        {"Activation frames more than 5 s before the step only",
         joined({stretch(kActivation, 0, 4, 0.5, 0.1), stretch(kRapid, 10, 20, 0.5, 0.6)}),
         {}},
        {"Rapid frames more than 5 s after the step only",
         joined({stretch(kActivation, 0, 10, 0.5, 0.1), reading(10, kRapid, 0.6, onModel(0.6)),
                 stretch(kRapid, 15.5, 20, 0.5, 0.6)}),
         {}},
    };
    for (const Case& c : cases) {
        expectEstimate(c);
    }
}

TEST(InternalResistance, SidesStopAtGapsAndAtFiveSecondsAndMayHoldFewerFrames) {
    // A side may shrink to a single frame but does not reach over a gap: after the gap from 7.5 to
    // 9 s only the frames at 9 and 9.5 s are left. The limit of 5 s is inclusive, so the frames at
    // 5 and 15 s count for a step at 10 s while those at 4.5 and 16 s do not.
    const Case cases[] = {
        {"a gap in Activation leaves the frames after it",
         joined({stretch(kActivation, 0, 8, 0.5, 0.1), gap(7.5, 9),
                 stretch(kActivation, 9, 10, 0.5, 0.1), stretch(kRapid, 10, 20, 0.5, 0.6)}),
         {kResistance, 2, 3}},
        {"a gap after the first frame of Rapid",
         joined({stretch(kActivation, 0, 10, 0.5, 0.1), stretch(kRapid, 10, 11, 0.5, 0.6),
                 gap(10.5, 12), stretch(kRapid, 12, 20, 0.5, 0.6)}),
         {kResistance, 3, 1}},
        {"exactly 5 s from the step still counts",
         joined({stretch(kActivation, 0, 5.5, 0.5, 0.1), stretch(kRapid, 10, 11, 1, 0.6),
                 stretch(kRapid, 15, 16, 1, 0.6), stretch(kRapid, 16, 20, 1, 0.6)}),
         {kResistance, 1, 1}},
        {"one frame a side",
         joined({reading(9, kActivation, 0.1, onModel(0.1)), reading(10, kRapid, 0.6, 3.7),
                 reading(11, kRapid, 0.6, onModel(0.6)), stretch(kRapid, 16.5, 20, 1, 0.6)}),
         {kResistance, 1, 1}},
        {"the charge ends while the side after is collected",
         joined({stretch(kActivation, 0, 10, 0.5, 0.1), stretch(kRapid, 10, 11, 0.5, 0.6)}),
         {kResistance, 3, 1}},
    };
    for (const Case& c : cases) {
        expectEstimate(c);
    }
}

TEST(InternalResistance, ReadingsCaughtMidChangeDoNotMoveTheEstimate) {
    // Averages would give (3.708 - 3.65) / 0.5, about 0.12 ohm, in the first case, where the
    // medians give 0.25. In the last case the 5 s before the step hold seven old frames and three
    // new ones; a median over all ten would be 3.575 V and lead to 0.35 ohm.
    const Case cases[] = {
        // One frame a side read while the voltage had not yet followed the
        // current: the median of three passes it over.
        {"one stray frame a side",
         joined({stretch(kActivation, 0, 9, 0.5, 0.1), reading(9, kActivation, 0.1, 3.7),
                 reading(9.5, kActivation, 0.1, onModel(0.1)), stretch(kRapid, 10, 10.5, 0.5, 0.6),
                 reading(10.5, kRapid, 0.6, onModel(0.1)), stretch(kRapid, 11, 20, 0.5, 0.6)}),
         {kResistance, 3, 3}},
        // The step frame's readings straddle the change; with a single frame
        // after it, taking it in would halve their weight.
        {"the step frame itself",
         joined({stretch(kActivation, 0, 10, 0.5, 0.1), reading(10, kRapid, 0.35, 3.9),
                 reading(14, kRapid, 0.6, onModel(0.6)), reading(18, kRapid, 0.6, 3.9)}),
         {kResistance, 3, 1}},
        // The battery's open-circuit voltage was 50 mV lower earlier in
        // Activation: only the last three frames speak for the moment of the
        // step.
        {"Activation frames older than the last three",
         joined({stretchAt(kActivation, 0, 8.5, 0.5, 0.1, onModel(0.1) - 0.05),
                 stretch(kActivation, 8.5, 10, 0.5, 0.1), stretch(kRapid, 10, 20, 0.5, 0.6)}),
         {kResistance, 3, 3}},
    };
    for (const Case& c : cases) {
        expectEstimate(c);
    }
}

} // namespace
} // namespace brevant
