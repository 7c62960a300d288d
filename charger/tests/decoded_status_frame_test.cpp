/*
 * Decodes altered status frames and checks each field's outcome by itself: the getters are called
 * one by one, and the message each raises, or none, is compared with a table. A second table feeds
 * whole and cut frames to chargerReportedEnd, which names an end only if neither the state nor the
 * error digit raises an error. Every frame goes through decoded(), which fixes the last argument
 * of decodeStatusFrame at 0.0.
 */
#include "charger/charge_end.h"
#include "charger/decoded_status_frame.h"
#include "common/errors.h"
#include "recorder_fixture.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace brevant {
namespace {

using recorder_testing::bytesOf;
using recorder_testing::kGoodFrame;
using recorder_testing::statusFrame;

DecodedStatusFrame decoded(const std::string& frame,
                           const ChargeParameters& p = defaultChargeParameters()) {
    return decodeStatusFrame(bytesOf(frame), p, 0.0);
}

// Position 0 is the start byte, so the state is at 1, the error digit at 2, and the four-digit
// fields begin at 3, 7 and 11. The position must lie inside the frame, as operator[] does not
// check it. The frame is taken by value, so kGoodFrame stays as it is and calls can be nested to
// spoil two fields.
std::string withByte(std::string frame, std::size_t position, char byte) {
    frame[position] = byte;
    return frame;
}

// An empty result means that the step raised nothing, which is why the table below writes "" for
// success. An exception that is no BrevantError passes through and fails the test.
template <typename Step> std::string errorOf(Step&& step) {
    try {
        step();
    } catch (const BrevantError& e) {
        return e.message();
    }
    return "";
}

// Each step keeps its own outcome: a failure in one field neither hides a
// later field's value nor takes the place of a later field's own error.
TEST(DecodedStatusFrame, EachStepRaisesItsOwnErrorAndNoOther) {
    struct Case {
        const char* name;
        std::string frame;
        ChargeParameters parameters;
        std::string state, error, current, senseVoltage, voltage, thermistor;
    };
    ChargeParameters gainV0 = defaultChargeParameters();
    gainV0.GainV = 0;
    ChargeParameters vref0 = defaultChargeParameters();
    vref0.Vref = 0;
    const std::string zeroDivide = "Floating point division by zero";
    const std::string bad = "' is not a valid integer value";
    // The good frame's fields read 0200, 0400 and 0100. A '+' at position 4 makes the first 0+00,
    // and the sense voltage repeats that error because it is worked out from the current. With a
    // NUL at 7 and GainV 0, the unreadable field is reported, not the division.
    const Case cases[] = {
        {"good", kGoodFrame, defaultChargeParameters(), "", "", "", "", "", ""},
        {"bad state and thermistor", withByte(withByte(kGoodFrame, 1, 'Z'), 13, ' '),
         defaultChargeParameters(), "'$Z" + bad, "", "", "", "", "'$01 0" + bad},
        {"bad current: Ur has no I to come from", withByte(kGoodFrame, 4, '+'),
         defaultChargeParameters(), "", "", "'$0+00" + bad, "'$0+00" + bad, "", ""},
        {"bad error digit and GainV 0", withByte(kGoodFrame, 2, 'g'), gainV0, "", "'$g" + bad, "",
         "", zeroDivide, ""},
        {"bad voltage field before its conversion fails", withByte(kGoodFrame, 7, '\0'), gainV0, "",
         "", "", "", "'$" + std::string{'\0', '4', '0', '0'} + bad, ""},
        {"Vref 0", kGoodFrame, vref0, "", "", "", "", "", "Invalid floating point operation"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DecodedStatusFrame frame = decoded(c.frame, c.parameters);
        EXPECT_EQ(errorOf([&] { frame.state(); }), c.state);
        EXPECT_EQ(errorOf([&] { frame.errorCode(); }), c.error);
        EXPECT_EQ(errorOf([&] { frame.current(); }), c.current);
        EXPECT_EQ(errorOf([&] { frame.senseVoltage(); }), c.senseVoltage);
        EXPECT_EQ(errorOf([&] { frame.batteryVoltage(); }), c.voltage);
        EXPECT_EQ(errorOf([&] { frame.thermistor(); }), c.thermistor);
        // The row has to agree with the getters: a value is there exactly when its getter raises
        // nothing.
        EXPECT_EQ(frame.row().current.has_value(), c.current.empty());
        EXPECT_EQ(frame.row().voltage.has_value(), c.voltage.empty());
        EXPECT_EQ(frame.row().thermistorVoltage.has_value(), c.thermistor.empty());
    }
}

// The desktop watcher's reading of a frame as it is cut.
TEST(DecodedStatusFrame, SaysNothingOfTheEndWhenItsStateOrErrorFails) {
    struct Case {
        const char* name;
        std::string frame;
        std::optional<ChargeEnd> end;
    };
    const ChargeEnd completed{ChargeEndKind::Completed, 0};
    // A digit that is unreadable differs from one that is absent: "\n3\r" has the CR in the error
    // digit's place and gives no end, while "\n3" stops before that place and still counts as
    // completed.
    const Case cases[] = {
        {"completed", statusFrame('3', '0'), completed},
        {"an error code", statusFrame('4', '3'), ChargeEnd{ChargeEndKind::ChargerError, 3}},
        {"still charging", statusFrame('2', '0'), std::nullopt},
        {"completed, a bad current field is not the watcher's",
         withByte(statusFrame('3', '0'), 5, 'x'), completed},
        {"completed with a bad error digit", statusFrame('3', '?'), std::nullopt},
        {"an error code with a bad state digit", statusFrame('#', '3'), std::nullopt},
        {"completed, the CR where the error digit belongs", "\n3\r", std::nullopt},
        {"completed, cut before the error digit", "\n3", completed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(chargerReportedEnd(decoded(c.frame)), c.end);
    }
}

} // namespace
} // namespace brevant
