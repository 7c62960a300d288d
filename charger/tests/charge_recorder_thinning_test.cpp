// Thinning, and frames whose steps fail: what each chart keeps and what is
// reported.

#include "recorder_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace brevant {
namespace {

using namespace recorder_testing;

// A suite name of its own: each file has its own copy of the fixture class.
class RecorderThinningTest : public RecorderTest {};

TEST_F(RecorderThinningTest, ThinningHalvesTheSeriesAndDoublesTheDividerEachTime) {
    deliverStart("I0000\r");
    deliverGoodFrames(1000);
    EXPECT_EQ(counts(), allCounts(1000, 1000));
    EXPECT_EQ(recorder.plotDivider(), 1);

    // The 1001st point triggers the thinning and is itself removed, while the
    // readouts still show its values.
    nowMs += 1000;
    deliverStatus(statusFrame('3', '1', 1024));
    EXPECT_EQ(counts(), allCounts(501, 501));
    EXPECT_EQ(recorder.plotDivider(), 2);
    EXPECT_EQ(header.current, "I=0.975 (Ur=0.325)");
    std::vector<double> expectedXs = {1};
    for (int former = 1; former <= 999; former += 2) {
        expectedXs.push_back(former + 1); // the frame at position p came at p+1 s
    }
    for (ChartId id : {ChartId::Current, ChartId::Voltage}) {
        for (const auto& s : series(id)) {
            EXPECT_EQ(s.xs(), expectedXs) << s.title();
        }
    }

    // Every second StatusFrame is plotted now; the header follows all.
    nowMs += 1000;
    deliverStatus(statusFrame('1', '0', 256));
    EXPECT_EQ(count(ChartId::Current, 0), 501);
    EXPECT_EQ(recorder.frameCounter(), 1);
    EXPECT_EQ(header.status, "Activation/No Error");
    EXPECT_EQ(header.current, "I=0.975 (Ur=0.325)");
    nowMs += 1000;
    deliverStatus(statusFrame('1', '0', 256));
    EXPECT_EQ(count(ChartId::Current, 0), 502);
    EXPECT_EQ(header.current, "I=0.244 (Ur=0.081)");

    // 500 plotted frames after the first thinning comes the second.
    deliverGoodFrames(2 * 498);
    EXPECT_EQ(counts(), allCounts(1000, 1000));
    deliverGoodFrames(1);
    EXPECT_EQ(counts(), allCounts(1000, 1000)) << "not due: the divider is 2";
    deliverGoodFrames(1);
    EXPECT_EQ(counts(), allCounts(501, 501));
    EXPECT_EQ(recorder.plotDivider(), 4);
}

TEST_F(RecorderThinningTest, FailureOnAFrameThatIsNotDueLeavesDecimationAsItWas) {
    deliverStart("I0000\r");
    deliverGoodFrames(1001); // divider 2 from here
    EXPECT_EQ(errorOf([&] { deliverStatus(statusFrame('x', '0')); }),
              "'$x' is not a valid integer value");
    EXPECT_EQ(recorder.frameCounter(), 1);
    deliverGoodFrames(1);
    EXPECT_EQ(count(ChartId::Current, 0), 502);
}

TEST_F(RecorderThinningTest, BadCurrentFieldUsesUpThePlottingTurn) {
    deliverStart("I0000\r");
    deliverGoodFrames(1001);
    ASSERT_EQ(recorder.plotDivider(), 2);
    deliverGoodFrames(1);
    const std::string readout = header.current;
    nowMs += 1000;
    EXPECT_EQ(errorOf([&] { deliverStatus("\n2012G4" + hexCode(1024) + hexCode(256) + "\r"); }),
              "'$12G4' is not a valid integer value");
    EXPECT_EQ(recorder.frameCounter(), 0);
    EXPECT_EQ(counts(), allCounts(501, 501));
    EXPECT_EQ(header.current, readout);
    deliverGoodFrames(1);
    EXPECT_EQ(count(ChartId::Current, 0), 501) << "the next plotted frame comes 2 frames later";
    deliverGoodFrames(1);
    EXPECT_EQ(count(ChartId::Current, 0), 502);
}

// A chart left short by a failed frame thins on its own when it reaches 1001
// points, so no deletion is ever refused. Chart_I thins on time whatever fails
// after its points in the frame that brings it there, and it alone doubles the
// divider.
TEST_F(RecorderThinningTest, ChartLeftShortByAFailedFrameThinsOnItsOwn) {
    const std::string badVoltage = "\n20" + hexCode(512) + "-001" + hexCode(256) + "\r";
    const char* const badVoltageError = "'$-001' is not a valid integer value";
    const double defaultVref = defaultChargeParameters().Vref;
    struct Case {
        const char* name;
        std::string frame1001;
        double vref; // while frame 1001 is handled
        const char* error;
        int vCount; // after frame 1001
    };
    const Case cases[] = {
        {"good", kGoodFrame, defaultVref, "(no error)", 1000},
        {"bad voltage field", badVoltage, defaultVref, badVoltageError, 999},
        {"thermistor", kGoodFrame, 0.0, "Invalid floating point operation", 1000},
    };
    std::vector<double> currentXs = {1};
    for (int former = 1; former <= 999; former += 2) {
        currentXs.push_back(former + 1); // the frame at position p came at p+1 s
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        deliverStart("I0000\r");
        const std::string voltageReadout = header.voltage;
        nowMs += 1000;
        EXPECT_EQ(errorOf([&] { deliverStatus(badVoltage); }), badVoltageError);
        EXPECT_EQ(counts(), allCounts(1, 0));
        EXPECT_EQ(header.voltage, voltageReadout);
        EXPECT_EQ(header.current, "I=0.488 (Ur=0.163)");
        deliverGoodFrames(999);
        EXPECT_EQ(counts(), allCounts(1000, 999));

        parameters.Vref = c.vref;
        nowMs += 1000;
        EXPECT_EQ(errorOf([&] { deliverStatus(c.frame1001); }), c.error);
        parameters.Vref = defaultVref;
        EXPECT_EQ(counts(), allCounts(501, c.vCount));
        EXPECT_EQ(recorder.plotDivider(), 2);
        EXPECT_EQ(series(ChartId::Current)[0].xs(), currentXs);

        // Every second frame is plotted now; the one that brings Chart_V to
        // 1001 points thins it.
        const int plottedToFull = 1001 - c.vCount;
        deliverGoodFrames(2 * plottedToFull - 1);
        ASSERT_EQ(count(ChartId::Voltage, 0), 1000);
        const std::vector<double> before = series(ChartId::Voltage)[0].xs();
        std::vector<double> voltageXs = {before[0]};
        for (std::size_t former = 1; former <= 999; former += 2) {
            voltageXs.push_back(before[former]);
        }
        deliverGoodFrames(1);
        EXPECT_EQ(counts(), allCounts(501 + plottedToFull, 501));
        EXPECT_EQ(recorder.plotDivider(), 2) << "Chart_V does not set the pace";
        for (const auto& s : series(ChartId::Voltage)) {
            EXPECT_EQ(s.xs(), voltageXs) << s.title();
        }
    }
}

// A step after the current points that fails on every plotted frame must
// not keep Chart_I from thinning, or it grows without bound or stops moving.
TEST_F(RecorderThinningTest, AStepFailingOnEveryFrameStillThinsChartIOnTime) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        std::string frame;
        double ChargeParameters::*field; // set after the StartFrame, if any
        double value;
        const char* error;
        int vCount; // at the end
    };
    const Case cases[] = {
        {"thermistor", kGoodFrame, &ChargeParameters::Vref, 0.0, "Invalid floating point operation",
         750},
        {"voltage field", "\n20" + hexCode(512) + "-001" + hexCode(256) + "\r", nullptr, 0.0,
         "'$-001' is not a valid integer value", 0},
        {"GainV 0", kGoodFrame, &ChargeParameters::GainV, 0.0, "Floating point division by zero",
         0},
        {"infinite Vmax", kGoodFrame, &ChargeParameters::Vmax, inf, "Floating point overflow", 0},
        {"NaN Vmax", kGoodFrame, &ChargeParameters::Vmax, std::numeric_limits<double>::quiet_NaN(),
         "Invalid floating point operation", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        parameters = defaultChargeParameters();
        deliverStart("I0000\r");
        if (c.field != nullptr) {
            parameters.*c.field = c.value;
        }
        int reported = 0;
        int most = 0;
        for (int i = 1; i <= 3000; ++i) {
            nowMs += 1000;
            const std::string error = errorOf([&] { deliverStatus(c.frame); });
            if (error != "(no error)") {
                ASSERT_EQ(error, c.error);
                ++reported;
            }
            for (int count : counts()) {
                most = std::max(most, count);
            }
            if (i == 1001) {
                EXPECT_EQ(count(ChartId::Current, 0), 501);
                EXPECT_EQ(recorder.plotDivider(), 2);
            }
        }
        // Thinnings at frames 1001 and 2001, then 249 plotted frames at
        // divider 4: every plotted frame reports its error.
        EXPECT_EQ(reported, 1001 + 500 + 249);
        EXPECT_LE(most, 1000) << "a chart thins in the frame that brings it past 1000";
        EXPECT_EQ(recorder.plotDivider(), 4);
        EXPECT_EQ(counts(), allCounts(501 + 249, c.vCount));
    }
}

// Ur serves the readout alone: it is computed after I has been plotted, so
// its failure leaves the Chart_I points in and ends the frame before Chart_V.
TEST_F(RecorderThinningTest, SenseVoltageFailsOnlyAfterTheCurrentIsPlotted) {
    constexpr double kMax = std::numeric_limits<double>::max();
    struct Case {
        const char* name;
        double Vref, Rsense;
        int code;
        double I;
        const char* error;
    };
    const Case cases[] = {
        // I = 0, then 0 × infinity.
        {"infinite Rsense", defaultChargeParameters().Vref, std::numeric_limits<double>::infinity(),
         512, 0.0, "Invalid floating point operation"},
        // I = max ÷ 3 rounded, and times 3 it rounds past the largest double.
        {"Ur overflows", kMax, 3.0, 1, kMax / 3.0, "Floating point overflow"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        parameters = defaultChargeParameters();
        deliverStart("I0000\r");
        parameters.Vref = c.Vref;
        parameters.ADCmax = 1;
        parameters.BetaI = 1;
        parameters.GainI = 1;
        parameters.Rsense = c.Rsense;
        nowMs += 1000;
        EXPECT_EQ(errorOf([&] { deliverStatus(statusFrame('2', '0', c.code)); }), c.error);
        EXPECT_EQ(counts(), allCounts(1, 0));
        EXPECT_EQ(series(ChartId::Current)[0].ys(), std::vector<double>{c.I});
        EXPECT_EQ(header.current, "I");
        EXPECT_EQ(header.voltage, "Vb");
    }
}

TEST_F(RecorderThinningTest, NonFiniteThresholdFailsBeforeItsChartTakesAnyPoint) {
    struct Case {
        double ChargeParameters::*field;
        double value;
        std::vector<int> counts; // Chart_I then Chart_V after the failing frame
        const char* message;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {&ChargeParameters::Imax, inf, allCounts(0, 0), "Floating point overflow"},
        {&ChargeParameters::Iact, std::numeric_limits<double>::quiet_NaN(), allCounts(0, 0),
         "Invalid floating point operation"},
        {&ChargeParameters::Vrech, -inf, allCounts(1, 0), "Floating point overflow"},
    };
    for (const auto& c : cases) {
        parameters = defaultChargeParameters();
        deliverStart("I0000\r");
        parameters.*c.field = c.value;
        nowMs += 1000;
        EXPECT_EQ(errorOf([&] { deliverStatus(kGoodFrame); }), c.message);
        EXPECT_EQ(counts(), c.counts);
        for (const auto& chart : {ChartId::Current, ChartId::Voltage}) {
            for (const auto& s : series(chart)) {
                for (double y : s.ys()) {
                    EXPECT_TRUE(std::isfinite(y));
                }
            }
        }
    }
}

// Fuzzers lower the limit to thin within a few frames; the thinning keeps
// the same positions of the shorter series.
TEST(RecorderPointLimit, ALowerLimitThinsTheSameWayAndOnlyEvenLimitsAreTaken) {
    ChargeParameters parameters = defaultChargeParameters();
    TextHeader header;
    std::int64_t nowMs = 0;
    ChargeRecorder recorder{parameters, header, [&] { return nowMs; }, ".", 4};
    recorder.onStartFrame(bytesOf("I0000\r"));
    for (int i = 0; i < 5; ++i) {
        nowMs += 1000;
        recorder.onStatusFrame(bytesOf(kGoodFrame));
    }
    EXPECT_EQ(recorder.plotDivider(), 2);
    for (ChartId id : {ChartId::Current, ChartId::Voltage}) {
        for (const auto& s : recorder.chart(id).series) {
            EXPECT_EQ(s.xs(), (std::vector<double>{1, 2, 4})) << s.title();
        }
    }
    for (int limit : {0, 1, 3, -2}) {
        EXPECT_THROW((ChargeRecorder{parameters, header, [] { return 0; }, ".", limit}),
                     std::invalid_argument)
            << limit;
    }
}

} // namespace
} // namespace brevant
