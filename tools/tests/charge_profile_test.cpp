/*
 * Checks the charger simulator against the parameters it is given. chargeAt is sampled over time
 * for the order of the phases, the charge a cell takes and the effect of its resistance; bisecting
 * helpers find the moments where one phase hands over to the next. The simulated samples are also
 * written as frames and read back through the charger's own field decoding and conversions. The
 * last tests cover the faults that can be put into a frame and how often they are picked.
 */
#include "charger/frame_fields.h"
#include "charger/measurement.h"
#include "charger_sim/charge_profile.h"
#include "testing/charger_frames.h"

#include <functional>
#include <gtest/gtest.h>
#include <set>

namespace brevant::sim {
namespace {

const ChargeParameters kDefaults = defaultChargeParameters();
const Cell kCell; // the simulator's default cell

// Takes the decoded value without checking that there is one, so use it only on a frame whose
// fields are known to be hex. Positions count from 0, the lead character.
std::int32_t field(const std::string& frame, int position, int width) {
    return *decodeHexField(testing::bytesOf(frame).data(), static_cast<std::int32_t>(frame.size()),
                           position, width);
}

TEST(ChargeProfile, GoesThroughTheChargePhasesInOrder) {
    struct Case {
        double seconds;
        int state;
    };
    // State 2 covers both the constant-current and the constant-voltage part, so it stays the same
    // from 300 to 3500 s although the current changes in between.
    const Case cases[] = {{0, 0}, {10, 1}, {200, 1}, {300, 2}, {2000, 2}, {3500, 2}, {4500, 3}};
    for (const auto& c : cases) {
        EXPECT_EQ(chargeAt(c.seconds, kDefaults, kCell).state, c.state) << c.seconds << " s";
    }
    EXPECT_EQ(chargeAt(chargeDuration(kDefaults) + 1, kDefaults, kCell).state, 3);
}

TEST(ChargeProfile, FollowsTheParametersOfEachPhase) {
    const double d = chargeDuration(kDefaults);
    EXPECT_DOUBLE_EQ(chargeAt(100, kDefaults, kCell).current, kDefaults.Iact);
    EXPECT_DOUBLE_EQ(chargeAt(1000, kDefaults, kCell).current, kDefaults.Irap);
    // Constant voltage: Vfull, the current falling to Iterm at its end.
    const auto cv = chargeAt(d - 1, kDefaults, kCell);
    EXPECT_DOUBLE_EQ(cv.voltage, kDefaults.Vfull);
    // One second before the end the current is still slightly above Iterm, hence the tolerance.
    EXPECT_NEAR(cv.current, kDefaults.Iterm, 0.002);
    double previousVoltage = 0;
    double previousCurrent = 1e9;
    for (double t = 3; t < d; t += 10) {
        const auto s = chargeAt(t, kDefaults, kCell);
        EXPECT_GE(s.voltage, previousVoltage - 1e-9) << t;
        EXPECT_LE(s.voltage, kDefaults.Vfull + 1e-9) << t;
        // Only the last 1400 s are held to a current that never rises. The change from Iact to
        // Irap lies well before them and would not fit that rule.
        if (t > d - 1400) {
            EXPECT_LE(s.current, previousCurrent) << t;
        }
        previousVoltage = s.voltage;
        previousCurrent = s.current;
    }
    EXPECT_EQ(chargeAt(d + 100, kDefaults, kCell).current, 0);
}

// The charge the cell took over the whole charge, mAh, by the simulator's
// own current at every tenth of a second.
double chargedMah(const Cell& cell) {
    double charge = 0;
    const double d = chargeDuration(kDefaults, cell);
    for (double t = 0; t < d; t += 0.1) {
        // Amperes times 0.1 s add up to coulombs, and 3.6 of them make 1 mAh: 1 A for an hour is
        // 3600 C, or 1000 mAh.
        charge += chargeAt(t, kDefaults, cell).current * 0.1;
    }
    return charge / 3.6;
}

TEST(ChargeProfile, ACellOfAGivenCapacityAndStartVoltageTakesJustThat) {
    Cell full = kCell;
    full.capacityMah = 2000;
    Cell weak = full;
    weak.capacityMah = 1000;
    EXPECT_NEAR(chargedMah(full), 2000, 5);
    EXPECT_NEAR(chargedMah(weak), 1000, 5);
    // The constant-current part is what shrinks.
    EXPECT_LT(chargeDuration(kDefaults, weak), chargeDuration(kDefaults, full));

    // Starting 0.2 V above Vrs leaves nothing for activation to do, so state 1 must not show up in
    // the first minute. The capacity is still what the cell takes in, whatever voltage it starts
    // from.
    Cell halfFull = full;
    halfFull.startVoltage = kDefaults.Vrs + 0.2;
    for (double t = 0; t < 60; t += 0.5) {
        EXPECT_NE(chargeAt(t, kDefaults, halfFull).state, 1) << t;
    }
    EXPECT_NEAR(chargeAt(1, kDefaults, halfFull).voltage, halfFull.startVoltage, 1e-9);
    EXPECT_NEAR(chargedMah(halfFull), 2000, 5);
    // Far below what activation and constant voltage put in: a second of Rapid.
    Cell tiny = kCell;
    tiny.capacityMah = 1;
    // 1 mAh cannot be kept to, so the total settles at leastCapacityMah instead.
    EXPECT_NEAR(chargedMah(tiny), leastCapacityMah(kDefaults, tiny), 5);
}

// The first moment, to a microsecond, from which the charge of `cell` has
// got as far as `reached` says.
double firstMoment(const Cell& cell, const std::function<bool(const ChargeSample&)>& reached) {
    // Bisects between lo, not yet reached, and hi, reached. This holds only if `reached` turns
    // true once and stays true. hi is not tested at the start: a condition that comes later than
    // the default charge's end would just give that end plus a second.
    double lo = 0;
    double hi = chargeDuration(kDefaults) + 1;
    while (hi - lo > 1e-6) {
        const double mid = (lo + hi) / 2;
        (reached(chargeAt(mid, kDefaults, cell)) ? hi : lo) = mid;
    }
    // hi is the side where the condition holds, so a test can take this moment as just after the
    // change and 1e-6 s earlier as just before it.
    return hi;
}

double rapidStart(const Cell& cell) {
    return firstMoment(cell, [](const ChargeSample& s) { return s.state >= 2; });
}
double constantVoltageStart(const Cell& cell) {
    // The state does not tell constant voltage from rapid charge, but the current does, falling
    // below Irap. The state test keeps activation, which runs at Iact, from being taken for it.
    return firstMoment(
        cell, [](const ChargeSample& s) { return s.state >= 2 && s.current < kDefaults.Irap; });
}
double completion(const Cell& cell) {
    return firstMoment(cell, [](const ChargeSample& s) { return s.state >= 3; });
}

const double kResistances[] = {0, 0.05, 0.15, 0.5, 1};

TEST(ChargeProfile, TheVoltageStepsWithTheCurrentAcrossTheCellsResistance) {
    for (const double r : kResistances) {
        SCOPED_TRACE(r);
        Cell cell;
        cell.resistance = r;
        const double step = rapidStart(cell);
        const auto before = chargeAt(step - 1e-6, kDefaults, cell);
        const auto after = chargeAt(step, kDefaults, cell);
        ASSERT_EQ(before.state, 1);
        ASSERT_EQ(after.state, 2);
        // Activation hands over where its reading reaches Vrs, rapid charge
        // where it reaches Vfull.
        EXPECT_NEAR(before.voltage, kDefaults.Vrs, 1e-6);
        // Within a microsecond the cell's own voltage hardly moves, so the whole step is the
        // change of current times r. With r at 0 there is no step.
        EXPECT_NEAR(after.voltage - before.voltage, (kDefaults.Irap - kDefaults.Iact) * r, 1e-6);
        EXPECT_NEAR(chargeAt(constantVoltageStart(cell) - 1e-6, kDefaults, cell).voltage,
                    kDefaults.Vfull, 1e-6);
    }
}

// Open-circuit voltage, the reading less I·R: the charge only ever adds to
// it, so it never falls while the current flows, across the steps of the
// current too; and when the current stops the reading is just that voltage.
TEST(ChargeProfile, TheCellsOwnVoltageRisesWhileItCharges) {
    for (const double r : kResistances) {
        SCOPED_TRACE(r);
        Cell cell;
        cell.resistance = r;
        const double end = completion(cell);
        double previous = 0;
        for (double t = 0; t < end; t += 0.25) {
            const auto s = chargeAt(t, kDefaults, cell);
            const double openCircuit = s.voltage - s.current * r;
            ASSERT_GE(openCircuit, previous - 1e-9) << t << " s";
            previous = openCircuit;
        }
        const auto lastCharging = chargeAt(end - 1e-6, kDefaults, cell);
        EXPECT_NEAR(lastCharging.voltage, kDefaults.Vfull, 1e-9);
        // Once complete, the current is 0 and the reading drops by the I·R it had just before.
        // With r at 0 it stays at Vfull.
        EXPECT_NEAR(chargeAt(end, kDefaults, cell).voltage,
                    lastCharging.voltage - lastCharging.current * r, 1e-6);
    }
}

TEST(ChargeProfile, CodesConvertBackToTheSimulatedValues) {
    const std::string start = startFrame(kDefaults);
    ASSERT_EQ(start.front(), 'I');
    const double correction = startVoltageCorrection(field(start, 1, 4), kDefaults);
    // The start frame carries the voltage code the parameters lead one to expect, so hardly any
    // correction is left to apply to the readings below.
    EXPECT_LT(std::abs(correction), 0.001);

    // Runs 600 s past the end so that frames of a completed charge are converted back as well.
    for (double t = 0; t < chargeDuration(kDefaults) + 600; t += 37) {
        const auto s = chargeAt(t, kDefaults, kCell);
        const std::string frame = statusFrame(s, kDefaults);
        // The 16 characters are the line feed, the state at 1, one digit at 2, the four-digit
        // codes for current at 3, voltage at 7 and thermistor at 11, and the carriage return at
        // 15.
        ASSERT_EQ(frame.size(), 16u);
        ASSERT_EQ(frame.front(), '\n');
        ASSERT_EQ(frame.back(), '\r');
        EXPECT_EQ(field(frame, 1, 1), s.state);
        EXPECT_EQ(field(frame, 2, 1), 0);
        // Codes are whole numbers, so a value comes back only to within their rounding, and each
        // quantity has its own tolerance.
        EXPECT_NEAR(convertCurrent(field(frame, 3, 4), kDefaults).I, s.current, 0.001) << t;
        EXPECT_NEAR(convertBatteryVoltage(field(frame, 7, 4), correction, kDefaults), s.voltage,
                    0.01)
            << t;
        EXPECT_NEAR(convertThermistor(field(frame, 11, 4), kDefaults).Rt, s.thermistorRt, 0.1) << t;
    }
}

TEST(ChargeFaults, EachKindBreaksTheFrameItsOwnWay) {
    std::mt19937 random(7);
    const std::string frame = statusFrame(chargeAt(1000, kDefaults, kCell), kDefaults);
    // Where a fault strikes is drawn at random, so each of these kinds is tried 50 times. The
    // fixed seed makes a failure repeatable.
    for (int round = 0; round < 50; ++round) {
        const std::string bad = applyFault(frame, Fault::BadHexDigit, random);
        EXPECT_EQ(bad.size(), 16u);
        // G is the first letter past the hex digits, and the length stays at 16, so only decoding
        // the field can find this fault.
        EXPECT_NE(bad.find('G'), std::string::npos);

        const std::string early = applyFault(frame, Fault::EarlyCr, random);
        EXPECT_LT(early.size(), 16u);
        EXPECT_EQ(early.back(), '\r');
        // Up to the early carriage return the frame is the good one, cut short.
        EXPECT_EQ(early.substr(0, early.size() - 1), frame.substr(0, early.size() - 1));

        const std::string noisy = applyFault(frame, Fault::NoiseBetweenFrames, random);
        ASSERT_GT(noisy.size(), 16u);
        EXPECT_EQ(noisy.substr(0, 16), frame);
        // The noise follows an intact frame and holds none of the characters that start or end
        // one, or it would turn into a different fault.
        EXPECT_EQ(noisy.find_first_of("\nI\r", 16), std::string::npos);
    }
    EXPECT_EQ(applyFault(frame, Fault::LowerCaseI, random), "i03E8\r" + frame);
    EXPECT_EQ(applyFault(frame, Fault::MissingCr, random), frame.substr(0, 15));
    // Silence cannot be shown in a frame's text, so the frame comes back unchanged, just as for
    // None.
    EXPECT_EQ(applyFault(frame, Fault::Silence, random), frame);
    EXPECT_EQ(applyFault(frame, Fault::None, random), frame);
}

TEST(ChargeFaults, TheRateDecidesHowOftenAndTheSeedRepeatsARun) {
    std::mt19937 a(42);
    std::mt19937 b(42);
    std::set<Fault> kinds;
    int faulty = 0;
    for (int i = 0; i < 10000; ++i) {
        const Fault f = pickFault(0.1, a);
        // Both generators start from the same seed and must stay in step over all 10000 picks,
        // which also means that equal states draw equally often.
        EXPECT_EQ(f, pickFault(0.1, b));
        if (f != Fault::None) {
            ++faulty;
            kinds.insert(f);
        }
    }
    // 10000 picks at 0.1 should give 1000 faults with a standard deviation of 30, so 150 leaves
    // five of them as room.
    EXPECT_NEAR(faulty, 1000, 150);
    // The six kinds are those of the test above, without None.
    EXPECT_EQ(kinds.size(), 6u);
    std::mt19937 c(1);
    for (int i = 0; i < 1000; ++i) {
        // The two ends of the range are exact: at rate 0 no pick is a fault, at rate 1 each one
        // is.
        EXPECT_EQ(pickFault(0, c), Fault::None);
        EXPECT_NE(pickFault(1, c), Fault::None);
    }
}

} // namespace
} // namespace brevant::sim
