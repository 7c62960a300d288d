/*
 * Checks how decodeChargeRow turns the bytes of one StatusFrame into a ChargeRow. Sound frames go
 * both to a live recorder and to the decoder, and the two results must agree exactly; damaged
 * frames and parameters that break a conversion are checked against written-out expectations. The
 * recorder ends a frame at its first failing step, whereas the decoder must leave just the
 * affected fields empty and still fill in the rest. The comparison needs a fixed order:
 * StartFrame, StatusFrame, then the decoding, which borrows the voltage correction the recorder
 * holds by then.
 */
#include "charger/charge_row_decoding.h"
#include "charger/charger_status.h"
#include "charger/measurement.h"
#include "recorder_fixture.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace brevant {
namespace {

using namespace recorder_testing;

// The two times are constants that the tests look for in the row. A correction of 0 lets a frame
// be decoded without any StartFrame before it.
ChargeRow decode(const std::string& frame, const ChargeParameters& p = defaultChargeParameters(),
                 double correction = 0.0) {
    return decodeChargeRow(bytesOf(frame), p, correction, 12.5, 1.7e9);
}

// A good frame's row must read what the recorder plots and shows for it: the
// same doubles, bit for bit, and the same header texts.
class RowMatchesRecorder : public RecorderTest {
  protected:
    void expectSameAsRecorder(const std::string& start, const std::string& status) {
        SCOPED_TRACE("start " + start + ", status " + status);
        deliverStart(start);
        nowMs += 500;
        deliverStatus(status);
        // The correction is read from the recorder after its StartFrame, because a StatusFrame
        // does not carry it and the voltages would differ without it.
        const ChargeRow row =
            decodeChargeRow(bytesOf(status), parameters, recorder.voltageCorrection(), 0.5, 0);

        // Guards the dereferences below. A failed ASSERT returns from this helper alone, so the
        // caller's loop still goes on to its next case.
        ASSERT_TRUE(row.state && row.errorCode);
        EXPECT_EQ(header.status, chargerStatusText(chargerStateText(*row.state),
                                                   chargerErrorText(*row.errorCode)));
        ASSERT_TRUE(row.current && row.voltage && row.thermistorVoltage &&
                    row.thermistorResistance);
        // Series 0 of each chart holds the measured values. EXPECT_EQ allows no rounding
        // difference, so a change to the arithmetic on one side alone shows up here.
        EXPECT_EQ(*row.current, series(ChartId::Current)[0].ys().back());
        EXPECT_EQ(*row.voltage, series(ChartId::Voltage)[0].ys().back());
        // The row stores no sense voltage, so it is worked out again from the row's current to
        // rebuild the whole readout.
        EXPECT_EQ(header.current,
                  currentReadout({*row.current, senseVoltage(*row.current, parameters)}, "."));
        EXPECT_EQ(header.thermistor,
                  thermistorReadout({*row.thermistorVoltage, *row.thermistorResistance}, "."));
    }
};

TEST_F(RowMatchesRecorder, ForEveryStateErrorAndCodeRange) {
    struct Case {
        std::string start;
        std::string status;
    };
    // The codes reach both ends of the signed 16-bit range. State and error are one hex digit
    // each, so 'F' and 'C' are read as 15 and 12 and do not fail. In the last two frames 01F4,
    // 044C and 0100 are 500, 1100 and 256.
    const Case cases[] = {
        {"I0000\r", statusFrame('2', '0')},
        {"I03E8 anything\r", statusFrame('1', '0', 100, 900, 300)},
        {"I0E00\r", statusFrame('3', '0', 0, 0, 0)},
        {"I0E00\r", statusFrame('4', '5', -1, -32768, 32767)},
        {"I7FFF\r", statusFrame('0', '6', 32767, 1, -1)},
        {"I8000\r", statusFrame('6', '3', -32768, 4095, 2047)},
        {"I0400\r", statusFrame('F', 'C', 700, 1100, 512)},
        {"I0400\r", "\n2001f4044c0100\r"}, // lower-case digits
        {"I0400\r", "\n2001F4044C0100X"},  // cut at sixteen bytes, no CR
    };
    // Each StartFrame begins a new recording on the one recorder.
    for (const Case& c : cases) {
        expectSameAsRecorder(c.start, c.status);
    }
}

TEST_F(RowMatchesRecorder, WithParametersOtherThanTheDefaults) {
    // Set before the StartFrame, so that the correction and both conversions come from one
    // parameter set.
    parameters.Vref = 2.5;
    parameters.ADCmax = 4095;
    parameters.Rsense = 0.1;
    parameters.GainV = 1.11;
    parameters.BetaI = 0.59;
    expectSameAsRecorder("I0C00\r", statusFrame('2', '0', 1234, 3000, 1500));
}

TEST(ChargeRowDecoding, KeepsTheTimesAndTheBytesBetweenLineFeedAndCarriageReturn) {
    // The fields sit at fixed positions: one digit of state, one of error, then four each for
    // current, voltage and thermistor. Here 2, 0, 0200, 0400 and 0100 give 2, 0, 512, 1024 and
    // 256.
    const ChargeRow row = decode(statusFrame('2', '0', 512, 1024, 256));
    EXPECT_EQ(row.testTime, 12.5);
    EXPECT_EQ(row.unixTime, 1.7e9);
    EXPECT_EQ(row.frame, "20020004000100");
    EXPECT_EQ(row.state, 2);
    EXPECT_EQ(row.errorCode, 0);
    EXPECT_EQ(row.currentCode, 512);
    EXPECT_EQ(row.voltageCode, 1024);
    EXPECT_EQ(row.thermistorCode, 256);
    EXPECT_EQ(row.stepCount, 0) << "the accumulator's to fill in";
    EXPECT_FALSE(row.chargingCapacity);
    EXPECT_FALSE(row.chargingEnergy);
}

TEST(ChargeRowDecoding, LoggedFrameTextDecodesToTheSameRow) {
    const std::string delivered = statusFrame('4', '3', -5, 2000, 77);
    const ChargeRow first = decode(delivered);
    // The framing bytes are optional on the way in: the bare text, the text with only its CR and
    // the text with only its LF must all give the row of the fully framed original.
    for (const std::string& again : {first.frame, first.frame + "\r", "\n" + first.frame}) {
        const ChargeRow row = decode(again);
        EXPECT_EQ(row.frame, first.frame);
        EXPECT_EQ(row.state, first.state);
        EXPECT_EQ(row.errorCode, first.errorCode);
        EXPECT_EQ(row.current, first.current);
        EXPECT_EQ(row.voltage, first.voltage);
        EXPECT_EQ(row.thermistorVoltage, first.thermistorVoltage);
    }
}

// Which codes of a frame decode; the values follow their codes.
struct Decoded {
    // In the order of the frame, so a case can list its codes as they arrive; {} leaves all five
    // empty.
    std::optional<std::int32_t> state, error, current, voltage, thermistor;
};

TEST(ChargeRowDecoding, BadOrShortFramesKeepTheirTextAndEveryFieldThatDecodes) {
    struct Case {
        const char* name;
        std::string frame;
        std::string text;
        Decoded codes;
    };
    using std::nullopt;
    // A field counts only when all its digits are there: "2002" yields state 2 and error 0, and
    // the leftover "02" is no current of 2. A bad field does not shift those after it. The NUL
    // case gives its lengths, 16 and 14, because a plain C string would end at the NUL; the escape
    // \000 takes three digits, leaving 13 characters of text after it.
    const Case cases[] = {
        {"empty", "", "", {}},
        {"LF and CR alone", "\n\r", "", {}},
        {"cut after the state", "\n2\r", "2", {2, nullopt, nullopt, nullopt, nullopt}},
        {"cut inside the current", "\n2002\r", "2002", {2, 0, nullopt, nullopt, nullopt}},
        {"cut inside the thermistor",
         "\n2002000400010\r",
         "2002000400010",
         {2, 0, 512, 1024, nullopt}},
        {"blank in the current and the thermistor",
         "\n20 2000400010 0\r",
         "20 2000400010 0",
         {2, 0, nullopt, 1024, nullopt}},
        {"sign in the voltage", "\n200200-4000100\r", "200200-4000100", {2, 0, 512, nullopt, 256}},
        {"NUL in the state",
         std::string("\n\0000020004000100\r", 16),
         std::string("\0000020004000100", 14),
         {nullopt, 0, 512, 1024, 256}},
        {"letter past F in the error",
         "\n2G020004000100\r",
         "2G020004000100",
         {2, nullopt, 512, 1024, 256}},
        {"CR inside is a byte like any other",
         "\n20\r2000400010\r",
         "20\r2000400010",
         {2, 0, nullopt, 1024, nullopt}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ChargeRow row = decode(c.frame);
        EXPECT_EQ(row.frame, c.text);
        EXPECT_EQ(row.state, c.codes.state);
        EXPECT_EQ(row.errorCode, c.codes.error);
        EXPECT_EQ(row.currentCode, c.codes.current);
        EXPECT_EQ(row.voltageCode, c.codes.voltage);
        EXPECT_EQ(row.thermistorCode, c.codes.thermistor);
        // The default parameters convert each of these codes, so a value is missing exactly where
        // its code is.
        EXPECT_EQ(row.current.has_value(), c.codes.current.has_value());
        EXPECT_EQ(row.voltage.has_value(), c.codes.voltage.has_value());
        EXPECT_EQ(row.thermistorVoltage.has_value(), c.codes.thermistor.has_value());
        EXPECT_EQ(row.thermistorResistance.has_value(), c.codes.thermistor.has_value());
        EXPECT_EQ(row.testTime, 12.5);
    }
}

// Which values survive parameters that make a conversion fail.
struct Converted {
    // The thermistor flag stands for both voltage and resistance, which are kept or dropped as a
    // pair.
    bool current, voltage, thermistor;
};

TEST(ChargeRowDecoding, FailedConversionsLeaveOnlyTheirOwnValuesEmpty) {
    struct Case {
        const char* name;
        void (*change)(ChargeParameters&, double& correction);
        Converted kept;
    };
    // Must stay constexpr: a lambda below uses it without a capture, and only captureless lambdas
    // convert to the function pointer in Case.
    constexpr double inf = std::numeric_limits<double>::infinity();
    // With Vref 0 the thermistor voltage is dropped along with the resistance that fails. The
    // correction enters the battery voltage alone, so a NaN or infinite one empties that value and
    // no other.
    const Case cases[] = {
        {"ADCmax 0 divides every code by zero",
         [](ChargeParameters& p, double&) { p.ADCmax = 0; },
         {false, false, false}},
        {"Rsense 0", [](ChargeParameters& p, double&) { p.Rsense = 0; }, {false, true, true}},
        {"GainV 0", [](ChargeParameters& p, double&) { p.GainV = 0; }, {true, false, true}},
        {"Vref 0 leaves Rt at 0 / 0",
         [](ChargeParameters& p, double&) { p.Vref = 0; },
         {true, true, false}},
        {"Vref too large overflows",
         [](ChargeParameters& p, double&) { p.Vref = 1e306; },
         {false, false, false}},
        {"NaN Rsense",
         [](ChargeParameters& p, double&) { p.Rsense = std::nan(""); },
         {false, true, true}},
        {"NaN correction",
         [](ChargeParameters&, double& c) { c = std::nan(""); },
         {true, false, true}},
        {"infinite correction", [](ChargeParameters&, double& c) { c = inf; }, {true, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChargeParameters p = defaultChargeParameters();
        double correction = 0.0;
        c.change(p, correction);
        const ChargeRow row = decode(statusFrame('2', '0', 512, 1024, 256), p, correction);
        EXPECT_EQ(row.currentCode, 512) << "codes decode whatever the parameters";
        EXPECT_EQ(row.current.has_value(), c.kept.current);
        EXPECT_EQ(row.voltage.has_value(), c.kept.voltage);
        EXPECT_EQ(row.thermistorVoltage.has_value(), c.kept.thermistor);
        EXPECT_EQ(row.thermistorResistance.has_value(), c.kept.thermistor);
    }
}

} // namespace
} // namespace brevant
