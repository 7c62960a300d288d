// A logged charge recorded again gives the charts the live recorder drew:
// the same points after decimation and thinning, the parameters of the time.

#include "chargelog/csv_format.h"
#include "chargelog/log_reader.h"
#include "chargelog/logged_charge.h"
#include "chargelog/logged_charge_recording.h"
#include "charger/charge_recorder.h"
#include "charger/text_header.h"
#include "testing/charger_frames.h"
#include "testing/temp_folder.h"

#include <cmath>
#include <fstream>
#include <gtest/gtest.h>

namespace brevant {
namespace {

using testing::bytesOf;

// A row's frame text: what lies between the LF and the CR of a charge frame
// counting `sequence`.
std::string frameText(int sequence) {
    // Of a frame of n characters this keeps n - 2, starting at index 1.
    const std::string frame = testing::chargeFrame(sequence);
    return frame.substr(1, frame.size() - 2);
}

// `count` rows a quarter second apart, started with voltage code 0x03E8.
LoggedCharge loggedCharge(int count) {
    LoggedCharge charge;
    // Nothing is stored at this path; writeLog takes only its file name.
    charge.csv = "/nowhere/2026-12-17T09-00-00_COM1.bdf.csv";
    charge.sidecar.parameters = defaultChargeParameters();
    charge.sidecar.startVoltageCode = 0x03E8;
    for (int k = 0; k < count; ++k) {
        ChargeRow row;
        // The first row lies at 0.25 s, not at 0. Multiples of a quarter are exact in a double, so
        // a change at 0.75 meets the row with k = 2 at exactly the same time.
        row.testTime = 0.25 * (k + 1);
        row.unixTime = 1'800'000'000.0 + row.testTime;
        row.frame = frameText(k);
        charge.rows.push_back(row);
    }
    return charge;
}

// The live recorder the log's rows came from: the frames at their times,
// the parameter set changed in place at the change's time.
struct LiveRecording {
    // The order of the members matters: parameters and header must be built before the recorder
    // that is given them. The clock lambda holds this object's address, so a copy's recorder would
    // still read the original's nowMs.
    ChargeParameters parameters = defaultChargeParameters();
    TextHeader header;
    std::int64_t nowMs = 1'000'000;
    ChargeRecorder recorder{parameters, header, [this] { return nowMs; }, "."};
};

// Points are compared exactly, with no tolerance. The size check must come first, since the loop
// indexes both lists; when it fails, it leaves only this helper and the calling test goes on.
void expectSameChart(const RecordedChart& shown, const RecordedChart& live) {
    ASSERT_EQ(shown.series.size(), live.series.size());
    for (std::size_t i = 0; i < live.series.size(); ++i) {
        SCOPED_TRACE(live.series[i].title());
        EXPECT_EQ(shown.series[i].xs(), live.series[i].xs());
        EXPECT_EQ(shown.series[i].ys(), live.series[i].ys());
    }
}

TEST(LoggedChargeRecording, GivesTheLiveChartsPointForPointAcrossThinning) {
    // 2500 frames: the current chart thins twice and the divider doubles.
    const LoggedCharge charge = loggedCharge(2500);
    LiveRecording live;
    // The same code, 0x03E8, that loggedCharge puts in the sidecar, so both recorders start from
    // the same voltage correction.
    live.recorder.onStartFrame(bytesOf("I03E8\r"));
    const std::int64_t start = live.nowMs;
    for (const ChargeRow& row : charge.rows) {
        // The clock has to be set before the frame is handed over, because the recorder asks it
        // for the time. The row at 0.25 s arrives 250 ms after the start.
        live.nowMs = start + std::llround(row.testTime * 1000);
        live.recorder.onStatusFrame(bytesOf("\n" + row.frame + "\r"));
    }
    // Without a raised divider the comparison below would pass without having tested thinning at
    // all.
    ASSERT_GT(live.recorder.plotDivider(), 1);

    const auto shown = recordLoggedCharge(charge);
    EXPECT_EQ(shown->recorder().voltageCorrection(), live.recorder.voltageCorrection());
    EXPECT_EQ(shown->recorder().plotDivider(), live.recorder.plotDivider());
    for (ChartId id : {ChartId::Current, ChartId::Voltage}) {
        expectSameChart(shown->chart(id), live.recorder.chart(id));
        EXPECT_LE(shown->chart(id).series[0].count(), 1000);
    }
    EXPECT_EQ(shown->header().current, live.header.current);
    EXPECT_EQ(shown->refusedRows(), 0);
}

// A change applies to rows later than its time. At 0.6 s the rows at 0.25 and 0.5 keep the old
// value, which makes two points; at 0.75 s the row of that same time keeps it too, which makes
// three.
TEST(LoggedChargeRecording, AParameterChangeTakesEffectAtItsTime) {
    struct Case {
        const char* what;
        double changeAt;
        std::size_t pointsWithTheOldValue;
    };
    // Rows at 0.25, 0.5, 0.75, ... s.
    const Case cases[] = {
        {"before the first row", 0.1, 0},
        {"between two rows", 0.6, 2},
        {"at a row's very millisecond, after that row", 0.75, 3},
        {"after the last row", 99.0, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoggedCharge charge = loggedCharge(10);
        const double before = charge.sidecar.parameters.Iact;
        charge.sidecar.parameterChanges = {{c.changeAt, "Iact", before, 0.375}};
        const auto shown = recordLoggedCharge(charge);
        const RecordedSeries& iact = shown->chart(ChartId::Current).series[1];
        ASSERT_EQ(iact.title(), "Iact");
        // Ten rows must give ten points, so that point k is row k in the loop below.
        ASSERT_EQ(iact.count(), 10);
        for (std::size_t k = 0; k < iact.ys().size(); ++k) {
            EXPECT_EQ(iact.ys()[k], k < c.pointsWithTheOldValue ? before : 0.375) << "point " << k;
        }
        // Holds for the change at 99 s as well: changes left over after the last row are still
        // applied to the parameter set.
        EXPECT_EQ(shown->parameters().Iact, 0.375);
    }
}

TEST(LoggedChargeRecording, ChangesAreTakenInTheOrderOfTheirTimes) {
    LoggedCharge charge = loggedCharge(4);
    // As a hand-edited sidecar may list them.
    charge.sidecar.parameterChanges = {{0.6, "Imax", 2.0, 3.0}, {0.3, "Imax", 1.0, 2.0}};
    const auto shown = recordLoggedCharge(charge);
    const RecordedSeries& imax = shown->chart(ChartId::Current).series[4];
    ASSERT_EQ(imax.title(), "Imax");
    EXPECT_EQ(imax.ys(), (std::vector<double>{charge.sidecar.parameters.Imax, 2.0, 3.0, 3.0}));
}

TEST(LoggedChargeRecording, ARowTheRecorderRefusesIsCountedAndTheRestRecorded) {
    LoggedCharge charge = loggedCharge(5);
    charge.rows[2].frame = "200XYZ004000100"; // a current field that is no number
    const auto shown = recordLoggedCharge(charge);
    // A refused row adds no point and does not end the recording: five rows less one leave four
    // points.
    EXPECT_EQ(shown->refusedRows(), 1);
    EXPECT_EQ(shown->chart(ChartId::Current).series[0].count(), 4);
}

TEST(LoggedChargeRecording, AStartVoltageCodeThatWasNotRecordedCorrectsNothing) {
    LoggedCharge charge = loggedCharge(3);
    charge.sidecar.startVoltageCode.reset();
    const auto shown = recordLoggedCharge(charge);
    EXPECT_TRUE(shown->startRefused());
    EXPECT_EQ(shown->recorder().voltageCorrection(), 0.0);
    // The charge is still recorded, as the live one was after its error.
    EXPECT_EQ(shown->chart(ChartId::Voltage).series[0].count(), 3);
}

// The log of `charge` in `folder`, its last row cut short as a crash leaves
// it.
std::filesystem::path writeLog(const std::filesystem::path& folder, const LoggedCharge& charge) {
    // The sidecar goes where sidecarPathOf puts it for this CSV, which is where the readers look
    // for it.
    const std::filesystem::path csv = folder / charge.csv.filename();
    std::string text = csvHeaderLine();
    for (const ChargeRow& row : charge.rows) {
        appendCsvRow(text, row);
    }
    // Too few fields and no line end: both readers have to leave this row out and not report it as
    // broken.
    text += "12.5,17";
    // The temporary stream closes at the end of this statement, so the whole text is in the file
    // before anything reads it. Binary mode keeps the line ends as they were built.
    std::ofstream(csv, std::ios::binary) << text;
    writeSidecarAtomically(sidecarPathOf(csv), charge.sidecar);
    return csv;
}

TEST(LoggedChargeRecording, FromTheFileRowByRowGivesWhatTheWholeLogGives) {
    testing::TempFolder folder;
    LoggedCharge charge = loggedCharge(1500);
    // The 1500 rows run to 375 s, so the change at 100 s falls inside the log: the first point has
    // the old Vfull and the last the new one.
    charge.sidecar.parameterChanges = {{100.0, "Vfull", 4.2, 4.1}};
    const std::filesystem::path csv = writeLog(folder.path(), charge);

    const auto whole = recordLoggedCharge(readLoggedCharge(csv));
    const auto streamed = recordChargeLogFile(csv);
    for (ChartId id : {ChartId::Current, ChartId::Voltage}) {
        expectSameChart(streamed->chart(id), whole->chart(id));
    }
    const RecordedSeries& vfull = streamed->chart(ChartId::Voltage).series[3];
    ASSERT_EQ(vfull.title(), "Vfull");
    EXPECT_EQ(vfull.ys().front(), defaultChargeParameters().Vfull);
    EXPECT_EQ(vfull.ys().back(), 4.1);
}

TEST(LoggedChargeRecording, FromTheFileALogThatCannotBeReadSaysWhy) {
    testing::TempFolder folder;
    const std::filesystem::path csv = writeLog(folder.path(), loggedCharge(3));
    std::string text = testing::readFile(csv);
    text.insert(text.find('\n', text.find('\n') + 1) + 1, "1.5,no row\n");
    std::ofstream(csv, std::ios::binary) << text;
    try {
        recordChargeLogFile(csv);
        FAIL() << "a broken row was taken";
    } catch (const ChargeLogError& e) {
        // rfind with position 0 can match only at the very start, so this checks the beginning of
        // the message and leaves the rest open.
        EXPECT_EQ(e.message().rfind(csv.string() + ", line 3: ", 0), 0u) << e.message();
    }

    std::filesystem::remove(sidecarPathOf(csv));
    EXPECT_THROW(recordChargeLogFile(csv), MissingSidecarError);
    EXPECT_THROW(recordChargeLogFile(folder / "missing.bdf.csv"), ChargeLogError);
}

TEST(LoggedChargeRecording, StopsWhenAskedTo) {
    const LoggedCharge charge = loggedCharge(10'000);
    // The callback asks for a stop from its first call on. Both ways of recording must then throw,
    // not return a charge cut short.
    EXPECT_THROW(recordLoggedCharge(charge, ".", [] { return true; }), ChargeLogReadStopped);
    testing::TempFolder folder;
    const std::filesystem::path csv = writeLog(folder.path(), charge);
    EXPECT_THROW(recordChargeLogFile(csv, ".", [] { return true; }), ChargeLogReadStopped);
}

} // namespace
} // namespace brevant
