/*
 * Pins the conversions from raw codes to current, voltage and thermistor values, and the readout
 * texts made from them. The default parameters are checked first; altered copies then expose the
 * order of the divisions or make one step fail. A fault must surface as an EMathError with its
 * exact message, not as a value. Tests that change parameters work on their own copy of kDefaults,
 * so they do not depend on each other's order.
 */
#include "charger/measurement.h"
#include "common/errors.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace brevant {
namespace {

const ChargeParameters kDefaults = defaultChargeParameters();
// Half a unit in the sixth decimal: 0.4877434 passes for 0.487743, 0.4877436 does not.
constexpr double kPrintedPrecision = 5e-7; // the examples give six decimals

TEST(MeasurementConversion, DefaultParametersGiveTheDocumentedValuesAndReadouts) {
    auto i512 = convertCurrent(512, kDefaults);
    EXPECT_NEAR(i512.I, 0.487743, kPrintedPrecision);
    EXPECT_NEAR(i512.Ur, 0.162579, kPrintedPrecision);
    EXPECT_EQ(currentReadout(i512, "."), "I=0.488 (Ur=0.163)");

    EXPECT_EQ(currentReadout(convertCurrent(32767, kDefaults), "."), "I=31.215 (Ur=10.405)");

    // Codes are signed. Ur is about -0.000318 here, which rounds to zero in three decimals but
    // keeps its minus sign in the readout.
    auto negative = convertCurrent(-1, kDefaults);
    EXPECT_NEAR(negative.I, -0.000953, kPrintedPrecision);
    EXPECT_EQ(currentReadout(negative, "."), "I=-0.001 (Ur=-0.000)");

    double vb = convertBatteryVoltage(1024, 0.0, kDefaults);
    EXPECT_NEAR(vb, 4.475688, kPrintedPrecision);
    EXPECT_EQ(voltageReadout(vb, "."), "Vb=4.476");

    // Rt is ten times Vt over Vref − Vt: 10 × 0.649682 / (1.3 − 0.649682) gives 9.990. Its
    // tolerance is tighter because the expected value is a fraction, not a printed decimal.
    auto t256 = convertThermistor(256, kDefaults);
    EXPECT_NEAR(t256.Vt, 0.649682, kPrintedPrecision);
    EXPECT_NEAR(t256.Rt, 10.0 * 1023.0 / 1024.0, 1e-9);
    EXPECT_EQ(thermistorReadout(t256, "."), "Vt=0.650 (Rt=9.990)");

    auto t0 = convertThermistor(0, kDefaults);
    EXPECT_EQ(t0.Vt, kDefaults.Vref);
    EXPECT_EQ(t0.Rt, 0.0);
    EXPECT_EQ(thermistorReadout(t0, "."), "Vt=1.300 (Rt=0.000)");
}

// code × Vref, then divided by each divisor in turn, left to right.
double dividedInTurn(std::int32_t code, double Vref, const std::vector<double>& divisors) {
    double value = code * Vref;
    for (double divisor : divisors) {
        value /= divisor;
    }
    return value;
}

TEST(MeasurementConversion, CurrentDividesByBetaBeforeGainAndVoltageByGainBeforeBeta) {
    // The default gains and betas are powers of two or 1, which every order
    // of the divisions rounds alike. With these, every other order rounds to
    // a different double (checked below), so matching bit for bit pins the
    // documented order down.
    ChargeParameters p = kDefaults;
    p.BetaI = 0.59;
    p.GainI = 3.5;
    p.GainV = 1.11;
    struct Case {
        const char* name;
        std::int32_t code;
        std::vector<double> documentedOrder;
        double converted;
    };
    const Case cases[] = {
        {"I: ADCmax, BetaI, GainI, Rsense",
         512,
         {static_cast<double>(p.ADCmax), p.BetaI, p.GainI, p.Rsense},
         convertCurrent(512, p).I},
        {"U: ADCmax, GainV, BetaV",
         1024,
         {static_cast<double>(p.ADCmax), p.GainV, p.BetaV},
         uncorrectedBatteryVoltage(1024, p)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double expected = dividedInTurn(c.code, p.Vref, c.documentedOrder);
        EXPECT_EQ(c.converted, expected);

        std::vector<double> order = c.documentedOrder;
        // next_permutation stops after the highest order, so it visits all of them only when
        // started from the sorted one. Four distinct divisors have 24 orders, three have 6.
        std::sort(order.begin(), order.end());
        do {
            if (order != c.documentedOrder) {
                ASSERT_NE(dividedInTurn(c.code, p.Vref, order), expected)
                    << "these values cannot tell the documented order from another";
            }
        } while (std::next_permutation(order.begin(), order.end()));
    }
}

TEST(MeasurementConversion, StartFrameCorrectionLowersLaterVoltages) {
    EXPECT_NEAR(uncorrectedBatteryVoltage(1000, kDefaults), 4.370790, kPrintedPrecision);
    // The correction is the relative excess over Vfull: 4.370790 / 4.2 − 1 = 0.0406642. Later
    // voltages are multiplied by one minus it, 4.475688 × 0.9593358 = 4.293688; dividing by
    // 1.0406642 would give about 4.3008 and fail below.
    double correction = startVoltageCorrection(1000, kDefaults);
    EXPECT_NEAR(correction, 0.0406642, 5e-8);
    double vb = convertBatteryVoltage(1024, correction, kDefaults);
    EXPECT_NEAR(vb, 4.293688, kPrintedPrecision);
    EXPECT_EQ(voltageReadout(vb, "."), "Vb=4.294");
}

TEST(MeasurementConversion, AStartReadingEqualToVfullGivesNoCorrection) {
    ChargeParameters p = kDefaults;
    // With this Vref and divisors of 1, code 1 reads exactly 4.2, so the excess over Vfull is
    // exactly zero and needs no tolerance.
    p.Vref = 4.2;
    p.ADCmax = 1;
    p.GainV = 1;
    p.BetaV = 1;
    p.Vfull = 4.2;
    EXPECT_EQ(startVoltageCorrection(1, p), 0.0);
    EXPECT_EQ(convertBatteryVoltage(1024, 0.0, kDefaults),
              uncorrectedBatteryVoltage(1024, kDefaults));
}

// One way to make a conversion fail: change spoils a copy of the defaults, then convert runs on it
// and must raise message. The name becomes the test's suffix, so it must be unique and hold only
// letters, digits or underscores.
struct DivisorCase {
    const char* name;
    std::function<void(ChargeParameters&)> change;
    std::function<void(const ChargeParameters&)> convert;
    const char* message;
    friend void PrintTo(const DivisorCase& c, std::ostream* os) { *os << c.name; }
};

class ZeroDivisor : public testing::TestWithParam<DivisorCase> {};

TEST_P(ZeroDivisor, FailsWithTheFloatingPointErrorAndNoValue) {
    const auto& c = GetParam();
    ChargeParameters p = kDefaults;
    c.change(p);
    try {
        c.convert(p);
        FAIL() << "no error";
    } catch (const EMathError& e) {
        // Both sides start as C strings; the std::string makes EXPECT_EQ compare their text
        // instead of their addresses.
        EXPECT_EQ(std::string(e.what()), c.message);
    }
}

constexpr const char* kByZero = "Floating point division by zero";
constexpr const char* kInvalid = "Invalid floating point operation";
constexpr const char* kOverflow = "Floating point overflow";

// This and the next three factories capture the code by value, so the callable stays valid after
// the factory returns. The result is dropped because only the error matters.
auto current(std::int32_t code) {
    return [code](const ChargeParameters& p) { convertCurrent(code, p); };
}
auto voltage(std::int32_t code) {
    return [code](const ChargeParameters& p) { convertBatteryVoltage(code, 0.0, p); };
}
auto thermistor(std::int32_t code) {
    return [code](const ChargeParameters& p) { convertThermistor(code, p); };
}
auto start(std::int32_t code) {
    return [code](const ChargeParameters& p) { startVoltageCorrection(code, p); };
}

INSTANTIATE_TEST_SUITE_P(
    EveryDivisor, ZeroDivisor,
    testing::Values(
        DivisorCase{"CurrentADCmax", [](auto& p) { p.ADCmax = 0; }, current(512), kByZero},
        DivisorCase{"CurrentCodeZeroADCmax", [](auto& p) { p.ADCmax = 0; }, current(0), kInvalid},
        DivisorCase{"CurrentBetaI", [](auto& p) { p.BetaI = 0; }, current(512), kByZero},
        DivisorCase{"CurrentGainI", [](auto& p) { p.GainI = 0; }, current(512), kByZero},
        DivisorCase{"CurrentRsense", [](auto& p) { p.Rsense = 0; }, current(512), kByZero},
        DivisorCase{"CurrentRsenseCodeZero", [](auto& p) { p.Rsense = 0; }, current(0), kInvalid},
        DivisorCase{"VoltageADCmax", [](auto& p) { p.ADCmax = 0; }, voltage(1024), kByZero},
        DivisorCase{"VoltageGainV", [](auto& p) { p.GainV = 0; }, voltage(1024), kByZero},
        DivisorCase{"VoltageBetaV", [](auto& p) { p.BetaV = 0; }, voltage(-5), kByZero},
        DivisorCase{"ThermistorADCmax", [](auto& p) { p.ADCmax = 0; }, thermistor(256), kByZero},
        DivisorCase{"ThermistorCodeZeroADCmax", [](auto& p) { p.ADCmax = 0; }, thermistor(0),
                    kInvalid},
        DivisorCase{"ThermistorVrefZero", [](auto& p) { p.Vref = 0; }, thermistor(256), kInvalid},
        DivisorCase{"StartADCmax", [](auto& p) { p.ADCmax = 0; }, start(1000), kByZero},
        DivisorCase{"StartGainV", [](auto& p) { p.GainV = 0; }, start(1000), kByZero},
        DivisorCase{"StartBetaV", [](auto& p) { p.BetaV = 0; }, start(1000), kByZero},
        DivisorCase{"StartVfull", [](auto& p) { p.Vfull = 0; }, start(1000), kByZero},
        DivisorCase{"StartVfullAndVrefZero",
                    [](auto& p) {
                        // Vfull 0 alone is a division by zero, as in StartVfull. With Vref 0 as
                        // well, the start voltage is 0 and the quotient becomes 0 / 0.
                        p.Vfull = 0;
                        p.Vref = 0;
                    },
                    start(1000), kInvalid},
        DivisorCase{"StoredNaNParameter",
                    [](auto& p) { p.Vref = std::numeric_limits<double>::quiet_NaN(); },
                    current(512), kInvalid},
        DivisorCase{"StoredInfiniteParameter",
                    [](auto& p) { p.Rsense = std::numeric_limits<double>::infinity(); },
                    current(512), kInvalid},
        DivisorCase{"HugeResult", [](auto& p) { p.Rsense = 1e-308; }, current(32767), kOverflow},
        DivisorCase{"InfiniteVref",
                    [](auto& p) { p.Vref = std::numeric_limits<double>::infinity(); },
                    voltage(1024), kOverflow},
        // Vt is still finite; ten times it is not.
        DivisorCase{"ThermistorResistanceOverflow", [](auto& p) { p.Vref = 1e308; }, thermistor(-1),
                    kOverflow},
        DivisorCase{"ThermistorHugeVoltage", [](auto& p) { p.Vref = 1e308; }, thermistor(-32768),
                    kOverflow},
        DivisorCase{"HugeVoltage", [](auto& p) { p.BetaV = 1e-308; }, voltage(32767), kOverflow}),
    [](const auto& info) { return std::string(info.param.name); });

// The recorder plots I before it computes Ur, so Ur's own failure must come
// from its own step, not from the current's.
TEST(MeasurementConversion, SenseVoltageFailsOnItsOwnAfterAGoodCurrent) {
    constexpr double kMax = std::numeric_limits<double>::max();
    struct Case {
        const char* name;
        double Vref, Rsense;
        std::int32_t code;
        double I;
        const char* message;
    };
    const Case cases[] = {
        {"InfiniteRsense", kDefaults.Vref, std::numeric_limits<double>::infinity(), 512, 0.0,
         kInvalid},
        // max ÷ 3 rounded, times 3 rounds past the largest double.
        {"Overflow", kMax, 3.0, 1, kMax / 3.0, kOverflow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChargeParameters p = kDefaults;
        p.Vref = c.Vref;
        p.ADCmax = 1;
        p.BetaI = 1;
        p.GainI = 1;
        p.Rsense = c.Rsense;
        const double I = chargeCurrent(c.code, p);
        EXPECT_EQ(I, c.I);
        try {
            senseVoltage(I, p);
            ADD_FAILURE() << "no error";
        } catch (const EMathError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

TEST(MeasurementConversion, ThermistorCodeZeroNeverReachesTheResistanceDivision) {
    ChargeParameters p = kDefaults;
    p.Vref = 0; // would make Vref − Vt zero
    // Vt is 0 here as well, so the division would be 0 / 0, the error that ThermistorVrefZero
    // expects for code 256. Getting a reading back shows that code 0 bypasses it.
    auto reading = convertThermistor(0, p);
    EXPECT_EQ(reading.Rt, 0.0);
}

TEST(Readouts, UseTheGivenDecimalSeparator) {
    auto current = convertCurrent(512, kDefaults);
    EXPECT_EQ(currentReadout(current, ","), "I=0,488 (Ur=0,163)");
    EXPECT_EQ(voltageReadout(4.475688, ","), "Vb=4,476");
    EXPECT_EQ(thermistorReadout({0.649682, 9.990234}, ","), "Vt=0,650 (Rt=9,990)");
}

} // namespace
} // namespace brevant
