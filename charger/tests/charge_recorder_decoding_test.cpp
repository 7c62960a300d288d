// Every StatusFrame against every parameter set that makes a step fail: the
// recorder must take the same steps, in the same order, with the same
// partial effects and the same error, whatever its frames are decoded by.

#include "charger/charger_status.h"
#include "charger/measurement.h"
#include "recorder_fixture.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

namespace brevant {
namespace {

using namespace recorder_testing;

// The steps of a StatusFrame in the recorder's order; a failure in one
// leaves every later one undone.
enum class Step { State, Error, Current, Voltage, Thermistor, None };

struct Failure {
    Step step = Step::None;
    std::type_index type = typeid(void);
    std::string message;
};

Failure badField(Step step, const std::string& bytes) {
    return {step, typeid(EConvertError), "'$" + bytes + "' is not a valid integer value"};
}

std::string withByte(std::string frame, std::size_t position, char byte) {
    frame[position] = byte;
    return frame;
}

std::vector<int> pointCounts(const ChargeRecorder& recorder) {
    std::vector<int> counts;
    for (ChartId id : {ChartId::Current, ChartId::Voltage}) {
        for (const RecordedSeries& s : recorder.chart(id).series) {
            counts.push_back(s.count());
        }
    }
    return counts;
}

struct FrameCase {
    const char* name;
    std::string frame; // with codes 512, 1024, 256 where they decode
    std::optional<Failure> failure;
    bool dropped = false; // too short to be read at all
};

struct ParameterCase {
    const char* name;
    void (*change)(ChargeParameters&);
    std::optional<Failure> failure; // of the conversion, at its step
};

const std::vector<FrameCase>& frameCases() {
    static const std::vector<FrameCase> cases = {
        {"good", kGoodFrame, std::nullopt},
        {"bad state digit", "\nX0020004000100\r", badField(Step::State, "X")},
        {"bad error digit", "\n2-020004000100\r", badField(Step::Error, "-")},
        {"bad current digit", "\n2002G004000100\r", badField(Step::Current, "02G0")},
        {"bad voltage digit", "\n200200 4000100\r", badField(Step::Voltage, " 400")},
        {"bad thermistor digit", "\n2002000400010x\r", badField(Step::Thermistor, "010x")},
        {"NUL in the voltage", withByte(kGoodFrame, 8, '\0'),
         badField(Step::Voltage, std::string{'0', '\0', '0', '0'})},
        {"NUL as the state", std::string("\n\0000020004000100\r", 16),
         badField(Step::State, std::string(1, '\0'))},
        {"15 bytes ended by size", "\n20020004000100", std::nullopt},
        {"15 bytes, the CR inside the thermistor", "\n2002000400010\r",
         badField(Step::Thermistor, "010\r")},
        {"longer than a StatusFrame", kGoodFrame + "0123\r", std::nullopt},
        {"14 bytes", "\n2002000400010", std::nullopt, true},
        {"LF and CR alone", "\n\r", std::nullopt, true},
        {"empty", "", std::nullopt, true},
    };
    return cases;
}

const std::vector<ParameterCase>& parameterCases() {
    static const std::vector<ParameterCase> cases = {
        {"defaults", [](ChargeParameters&) {}, std::nullopt},
        {"GainV 0", [](ChargeParameters& p) { p.GainV = 0; },
         Failure{Step::Voltage, typeid(EZeroDivide), "Floating point division by zero"}},
        {"Vref 0", [](ChargeParameters& p) { p.Vref = 0; },
         Failure{Step::Thermistor, typeid(EInvalidOp), "Invalid floating point operation"}},
        {"Vref overflowing the current", [](ChargeParameters& p) { p.Vref = 1e306; },
         Failure{Step::Current, typeid(EOverflow), "Floating point overflow"}},
    };
    return cases;
}

// A field's failure comes before its conversion's: the field is read first.
Failure firstFailure(const FrameCase& frame, const ParameterCase& parameters) {
    Failure none;
    const Failure& ofFrame = frame.failure ? *frame.failure : none;
    const Failure& ofParameters = parameters.failure ? *parameters.failure : none;
    return ofParameters.step < ofFrame.step ? ofParameters : ofFrame;
}

// A recorder of its own for each case, with a clock that counts its reads.
struct Recording {
    explicit Recording(int maxPoints) : recorder(parameters, header, clock(), ".", maxPoints) {
        recorder.onStartFrame(bytesOf("I0400\r"));
    }
    WallClock clock() {
        return [this] {
            ++clockReads;
            return nowMs;
        };
    }
    // The error the frame raised, as a failure at an unknown step.
    Failure deliver(const std::string& frame) {
        nowMs += 1000;
        try {
            recorder.onStatusFrame(bytesOf(frame));
        } catch (const BrevantError& e) {
            return {Step::None, typeid(e), e.message()};
        }
        return {};
    }

    ChargeParameters parameters = defaultChargeParameters();
    TextHeader header;
    std::int64_t nowMs = 7'000'000;
    int clockReads = 0;
    ChargeRecorder recorder;
};

void expectSameError(const Failure& raised, const Failure& expected) {
    if (expected.step == Step::None) {
        EXPECT_EQ(std::string(raised.type.name()), typeid(void).name()) << raised.message;
        return;
    }
    EXPECT_EQ(std::string(raised.type.name()), expected.type.name()) << raised.message;
    EXPECT_EQ(raised.message, expected.message);
}

template <typename Check> void forEveryFrameAndParameterSet(Check&& check) {
    for (const ParameterCase& parameters : parameterCases()) {
        for (const FrameCase& frame : frameCases()) {
            SCOPED_TRACE(std::string(parameters.name) + ", " + frame.name);
            check(frame, parameters);
        }
    }
}

TEST(RecorderStepsOfOneFrame, FailAtTheFirstFailingStepLeavingTheEarlierStepsDone) {
    forEveryFrameAndParameterSet([](const FrameCase& frame, const ParameterCase& parameters) {
        Recording recording(ChargeRecorder::kMaxPoints);
        // The StartFrame's correction comes from the defaults; the changed
        // set is read at the StatusFrame.
        parameters.change(recording.parameters);
        const ChargeParameters& p = recording.parameters;
        const Failure expected = frame.dropped ? Failure{} : firstFailure(frame, parameters);
        const auto reached = [&](Step step) { return !frame.dropped && expected.step > step; };

        expectSameError(recording.deliver(frame.frame), expected);

        const ChargeRecorder& recorder = recording.recorder;
        EXPECT_EQ(recorder.frameCounter(), frame.dropped || reached(Step::Error) ? 0 : 1);
        EXPECT_EQ(recorder.plotDivider(), 1);
        EXPECT_EQ(recording.clockReads, reached(Step::Error) ? 2 : 1) << "once per plotted point";

        const int iPoints = reached(Step::Current) ? 1 : 0;
        const int vPoints = reached(Step::Voltage) ? 1 : 0;
        EXPECT_EQ(pointCounts(recorder), allCounts(iPoints, vPoints));
        const double I = reached(Step::Current) ? chargeCurrent(512, p) : 0;
        const double Vb = reached(Step::Voltage)
                              ? convertBatteryVoltage(1024, recorder.voltageCorrection(), p)
                              : 0;
        if (iPoints == 1) {
            EXPECT_EQ(recorder.chart(ChartId::Current).series[0].ys().back(), I);
            EXPECT_EQ(recorder.chart(ChartId::Current).series[0].xs().back(), 1.0);
        }
        if (vPoints == 1) {
            EXPECT_EQ(recorder.chart(ChartId::Voltage).series[0].ys().back(), Vb);
        }

        const TextHeader& header = recording.header;
        const HeaderTexts initial;
        EXPECT_EQ(header.status, !reached(Step::State)   ? initial.status
                                 : !reached(Step::Error) ? std::string("Rapid")
                                                         : std::string("Rapid/No Error"));
        EXPECT_EQ(header.current, reached(Step::Current)
                                      ? currentReadout(convertCurrent(512, p), ".")
                                      : initial.current);
        EXPECT_EQ(header.voltage,
                  reached(Step::Voltage) ? voltageReadout(Vb, ".") : initial.voltage);
        EXPECT_EQ(header.thermistor, reached(Step::Thermistor)
                                         ? thermistorReadout(convertThermistor(256, p), ".")
                                         : initial.thermistor);
    });
}

// Three good frames on charts of two points: a thinning, so every second
// frame is plotted from then on.
Recording& plottingEverySecondFrame(Recording& recording) {
    for (int i = 0; i < 3; ++i) {
        recording.deliver(kGoodFrame);
    }
    EXPECT_EQ(recording.recorder.plotDivider(), 2);
    EXPECT_EQ(recording.recorder.frameCounter(), 0);
    return recording;
}

TEST(RecorderStepsOfOneFrame, UnplottedFramesFailOnlyInStateOrErrorAndFailedFramesStillThin) {
    forEveryFrameAndParameterSet([](const FrameCase& frame, const ParameterCase& parameters) {
        Recording recording(2);
        plottingEverySecondFrame(recording);
        parameters.change(recording.parameters);
        const ChargeRecorder& recorder = recording.recorder;
        const Failure expected = frame.dropped ? Failure{} : firstFailure(frame, parameters);
        const auto reached = [&](Step step) { return !frame.dropped && expected.step > step; };

        // Not due: nothing past the error field is read, so nothing past it
        // can fail.
        const Failure notPlotted =
            expected.step <= Step::Error ? expected : Failure{Step::None, typeid(void), ""};
        expectSameError(recording.deliver(frame.frame), notPlotted);
        EXPECT_EQ(recorder.frameCounter(), frame.dropped ? 0 : 1);
        EXPECT_EQ(recording.clockReads, 1 + 3);

        // Due: the whole frame, and a chart that took its third point thins
        // before the error leaves.
        expectSameError(recording.deliver(frame.frame), expected);
        EXPECT_EQ(recorder.frameCounter(), frame.dropped ? 0 : reached(Step::Error) ? 0 : 2);
        EXPECT_EQ(recorder.plotDivider(), reached(Step::Current) ? 4 : 2);
        EXPECT_EQ(pointCounts(recorder), allCounts(2, 2)) << "no chart past two points";
    });
}

} // namespace
} // namespace brevant
