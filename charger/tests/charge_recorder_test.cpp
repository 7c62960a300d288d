/*
 * Feeds raw frames to a ChargeRecorder and checks the plotted points, the header texts and the
 * decimation state. A StartFrame has to come first: it empties the series and sets the time from
 * which x values are counted. After it, a decodable StatusFrame updates the header status, and if
 * it is due under the plot divider it also adds a point to every series and refreshes the
 * readouts. The tests move the clock through nowMs and change settings through parameters, both of
 * which the recorder reads while it handles frames.
 */
#include "recorder_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace brevant {
namespace {

using namespace recorder_testing;

// The other tests pick series by these positions: index 0 of each chart is the measured value and
// the rest are thresholds. Some titles differ from the parameter names, such as Vbmax for Vmax.
TEST_F(RecorderTest, SeriesCarryTheirTitlesInChartOrder) {
    std::vector<std::string> titles;
    for (ChartId id : {ChartId::Current, ChartId::Voltage}) {
        for (const auto& s : series(id)) {
            titles.push_back(s.title());
        }
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"Ich", "Iact", "Irap", "Iterm", "Imax", "Vb",
                                                "Vact", "Vrs", "Vfull", "Vbmax", "Vre_ch"}));
    EXPECT_FALSE(recorder.chart(ChartId::Current).visible);
}

// Without a start time there is nothing to measure from, so these frames are dropped whole: not
// even the status text or the frame counter moves.
TEST_F(RecorderTest, StatusFramesBeforeAnyStartFrameChangeNothing) {
    deliverGoodFrames(3);
    EXPECT_EQ(header.status, "Wait data from charger");
    EXPECT_EQ(header.current, "I");
    EXPECT_FALSE(recorder.chargeStarted());
    EXPECT_EQ(recorder.frameCounter(), 0);
    EXPECT_EQ(counts(), allCounts(0, 0));
}

TEST_F(RecorderTest, StartFrameShowsBothChartsAndSetsTheVoltageCorrection) {
    std::vector<ChartId> shown;
    recorder.setChartShownCallback([&](ChartId id) { shown.push_back(id); });
    deliverStart("I03E8 anything\r");
    EXPECT_TRUE(recorder.chargeStarted());
    EXPECT_EQ(shown, (std::vector<ChartId>{ChartId::Current, ChartId::Voltage}));
    EXPECT_TRUE(recorder.chart(ChartId::Voltage).visible);
    EXPECT_TRUE(header.warningHidden);
    EXPECT_EQ(recorder.chargeStartTime(), nowMs);
    EXPECT_NEAR(recorder.voltageCorrection(), 0.0406642, kPrintedPrecision);
    EXPECT_EQ(header.status, "Wait data from charger") << "a StartFrame shows no status";

    deliverGoodFrames(1);
    EXPECT_NEAR(series(ChartId::Voltage)[0].ys()[0], 4.293688, kPrintedPrecision);
    EXPECT_EQ(header.voltage, "Vb=4.294");
}

TEST_F(RecorderTest, FirstStatusFrameIsPlottedAtTheSecondsSinceTheStart) {
    deliverStart("I0000\r");
    nowMs += 2500;
    deliverStatus(statusFrame('2', '0', 512, 1024, 256));

    EXPECT_EQ(counts(), allCounts(1, 1));
    EXPECT_EQ(series(ChartId::Current)[0].xs()[0], 2.5);
    const std::vector<double> currentYs = {
        series(ChartId::Current)[1].ys()[0], series(ChartId::Current)[2].ys()[0],
        series(ChartId::Current)[3].ys()[0], series(ChartId::Current)[4].ys()[0]};
    // Thresholds are plotted as flat lines, one point per plotted frame, so each has its
    // parameter's value at the same x as the measurement.
    EXPECT_EQ(currentYs, (std::vector<double>{0.08, 0.6, 0.06, 0.72}));
    std::vector<double> voltageYs;
    for (int i = 1; i <= 5; ++i) {
        voltageYs.push_back(series(ChartId::Voltage)[static_cast<size_t>(i)].ys()[0]);
    }
    EXPECT_EQ(voltageYs, (std::vector<double>{2.0, 3.0, 4.2, 4.35, 4.0}));
    // Code 512 gives 512 × 1.3 ÷ 2047 = 0.3252, and dividing by BetaI × GainI × Rsense = 0.5 × 4 ×
    // 0.33333 gives 0.4877. Times Rsense again, that is the Ur of 0.163 in the readout.
    EXPECT_NEAR(series(ChartId::Current)[0].ys()[0], 0.487743, kPrintedPrecision);
    EXPECT_EQ(header.status, "Rapid/No Error");
    EXPECT_EQ(header.current, "I=0.488 (Ur=0.163)");
    EXPECT_EQ(header.thermistor, "Vt=0.650 (Rt=9.990)");
    // At divider 1 each plotted frame puts the counter back to 0.
    EXPECT_EQ(recorder.frameCounter(), 0);
}

TEST_F(RecorderTest, ElapsedTimeStaysPositiveWhenTheClockIsSetBack) {
    deliverStart("I0000\r");
    // The difference is -1234 ms; its size is plotted, so x is 1.234 and not negative.
    nowMs -= 1234;
    deliverStatus(kGoodFrame);
    EXPECT_EQ(series(ChartId::Current)[0].xs()[0], 1.234);
}

TEST_F(RecorderTest, SecondStartFrameBeginsANewRecording) {
    deliverStart("I0000\r");
    // Point 1001 triggers a thinning to 501 points and raises the divider to 2. The single frame
    // after it is then not due and leaves the counter at 1, so both have something to reset.
    deliverGoodFrames(1001);
    deliverGoodFrames(1);
    ASSERT_EQ(recorder.plotDivider(), 2);
    ASSERT_EQ(recorder.frameCounter(), 1);
    const std::string readout = header.current;

    nowMs += 5000;
    deliverStart("I0E00\r");
    EXPECT_EQ(counts(), allCounts(0, 0));
    EXPECT_EQ(recorder.plotDivider(), 1);
    EXPECT_EQ(recorder.frameCounter(), 0);
    EXPECT_EQ(recorder.chargeStartTime(), nowMs);
    // A StartFrame clears the points but not the header, which keeps its last texts until a
    // StatusFrame replaces them.
    EXPECT_EQ(header.status, "Rapid/No Error");
    EXPECT_EQ(header.current, readout);

    nowMs += 500;
    deliverStatus(statusFrame('4', '2'));
    // The x of 0.5 shows that time runs from the second start, and that the very next frame is due
    // again.
    EXPECT_EQ(series(ChartId::Current)[0].xs(), std::vector<double>{0.5});
    EXPECT_EQ(header.status, "Error/Current Error");
}

TEST_F(RecorderTest, ParameterChangedMidChargeTakesEffectFromTheNextPlottedFrame) {
    deliverStart("I0000\r");
    deliverGoodFrames(2);
    parameters.Iact = 0.25;
    parameters.Vfull = 4.1;
    deliverGoodFrames(1);
    // Thresholds are read from the parameters at each plotted frame, not copied at the start, and
    // points already plotted keep their old value.
    EXPECT_EQ(series(ChartId::Current)[1].ys(), (std::vector<double>{0.08, 0.08, 0.25}));
    EXPECT_EQ(series(ChartId::Voltage)[3].ys(), (std::vector<double>{4.2, 4.2, 4.1}));
}

TEST_F(RecorderTest, ShortFramesAreIgnoredAsAWhole) {
    deliverStart("I03\r"); // the field needs positions 1 to 4
    EXPECT_FALSE(recorder.chargeStarted());
    EXPECT_FALSE(header.warningHidden);

    deliverStart("I0000\r");
    deliverStatus("\n20020004000100"); // 15 bytes, ended by size: decodable
    deliverStatus("\n2002000400010");  // 14 bytes: early CR
    deliverStatus("\n2\r");
    EXPECT_EQ(count(ChartId::Current, 0), 1);
    // A short frame is rejected before it is counted. Had it been counted and then failed, the
    // counter would stand at 1, as in HeaderFailures.
    EXPECT_EQ(recorder.frameCounter(), 0);
    EXPECT_EQ(header.status, "Rapid/No Error");
}

TEST_F(RecorderTest, CodesWithoutTextShowTheirDigits) {
    deliverStart("I0000\r");
    // The digits are hexadecimal in either case and are shown in decimal: a becomes 10 and F
    // becomes 15. An unknown code is not an error.
    deliverStatus(statusFrame('a', 'F'));
    EXPECT_EQ(header.status, "10/15");
}

// A bad digit in the state or error field fails the frame after it was
// counted. A due frame failing there must not stop plotting for the rest of
// the recording: the next frame is plotted.
struct HeaderFailureCase {
    // Becomes part of the test name, so it may hold only letters, digits and underscores.
    const char* name;
    std::string badFrame;
    const char* error;
    // State is decoded and shown before the error digit is read, so a bad state digit leaves the
    // old text while a bad error digit leaves the new state alone.
    const char* statusAfterFailure;
};

// Found by GoogleTest through the argument's namespace; without it a failing case would be printed
// as raw bytes.
void PrintTo(const HeaderFailureCase& c, std::ostream* out) {
    *out << c.name;
}

class HeaderFailures : public RecorderTest,
                       public ::testing::WithParamInterface<HeaderFailureCase> {};

TEST_P(HeaderFailures, FailedDueFrameIsReportedAndTheNextFrameIsPlotted) {
    deliverStart("I0000\r");
    deliverStatus(statusFrame('6', '6'));
    const std::string readout = header.current;

    nowMs += 1000;
    EXPECT_EQ(errorOf([&] { deliverStatus(GetParam().badFrame); }), GetParam().error);
    EXPECT_EQ(header.status, GetParam().statusAfterFailure);
    // The failed frame stays counted, so at divider 1 the next one raises the counter to 2. The
    // due check has to accept a counter beyond the divider, since a test for equality would never
    // match again.
    EXPECT_EQ(recorder.frameCounter(), 1);
    EXPECT_EQ(count(ChartId::Current, 0), 1);
    EXPECT_EQ(header.current, readout);

    nowMs += 1000;
    deliverStatus(statusFrame('2', '0', 1024));
    EXPECT_EQ(counts(), allCounts(2, 2));
    EXPECT_EQ(header.status, "Rapid/No Error");
    EXPECT_EQ(header.current, "I=0.975 (Ur=0.325)");
    EXPECT_EQ(recorder.frameCounter(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, HeaderFailures,
    ::testing::Values(HeaderFailureCase{"BadStateDigitLeavesTheHeader", statusFrame('G', '0'),
                                        "'$G' is not a valid integer value",
                                        "No battery in charger/Activation Start Timeout Error"},
                      HeaderFailureCase{"BadErrorDigitShowsTheStateAlone", statusFrame('3', ' '),
                                        "'$ ' is not a valid integer value", "Charge completed"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RecorderTest, BadStartFieldBeginsTheRecordingWithTheFormerCorrection) {
    deliverStart("I03E8\r");
    const double former = recorder.voltageCorrection();
    deliverGoodFrames(3);
    nowMs += 1000;
    // The recording restarts before the field is parsed, so the error arrives with the points
    // already cleared and the start time moved; only the correction keeps its earlier value.
    EXPECT_EQ(errorOf([&] { deliverStart("I03X8\r"); }), "'$03X8' is not a valid integer value");
    EXPECT_EQ(counts(), allCounts(0, 0));
    EXPECT_EQ(recorder.chargeStartTime(), nowMs);
    EXPECT_EQ(recorder.voltageCorrection(), former);
}

TEST_F(RecorderTest, ResetDecimationRestoresTheFirstShownState) {
    // A recording one thinning and one skipped frame in: divider 2, counter 1.
    deliverStart("I0000\r");
    deliverGoodFrames(1001);
    deliverGoodFrames(1);
    ASSERT_EQ(recorder.plotDivider(), 2);
    ASSERT_EQ(recorder.frameCounter(), 1);
    // Thinning 1001 points keeps position 0 and the odd positions 1 to 999, which is 1 + 500.
    ASSERT_EQ(counts(), allCounts(501, 501));

    recorder.resetDecimation();
    EXPECT_EQ(recorder.plotDivider(), 1);
    EXPECT_EQ(recorder.frameCounter(), 0);
    // Only the decimation starts over; the recording and its points stay.
    EXPECT_TRUE(recorder.chargeStarted());
    EXPECT_EQ(counts(), allCounts(501, 501));

    // Every frame is plotted again, from the very next one.
    deliverGoodFrames(2);
    // Had divider 2 stayed in force, these two frames would have added only one point.
    EXPECT_EQ(counts(), allCounts(503, 503));
    EXPECT_EQ(recorder.frameCounter(), 0);
}

} // namespace
} // namespace brevant
