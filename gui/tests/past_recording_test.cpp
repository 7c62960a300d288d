// A past recording shown in the window's charts while the live one goes on,
// and a past charge laid under the charts for comparison.

#include "charger/text_header.h"
#include "common/user_locale.h"
#include "fake_port.h"
#include "gui/chart_export.h"
#include "gui/chart_view.h"
#include "gui/drawn_points.h"
#include "gui/error_report.h"
#include "gui/main_window.h"
#include "live_recorder.h"
#include "testing/charger_frames.h"
#include "testing/main_window_controls.h"

#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace brevant {
namespace {

using testing::bytesOf;
using testing_support::FakePort;

// A frame of these recordings, counting `sequence` from `base`. It carries a
// digit too many after its error digit, so its codes read shifted by a digit
// and its last digit takes the CR's place; the charts the tests compare are
// drawn from these very bytes.
std::string countingFrame(int base, int sequence) {
    // The first code counts from base and the second from 0x2000 whatever the base: base 0x400 and
    // sequence 3 give 0x403 and 0x2003. Recordings with different bases therefore differ in their
    // first code only, as long as the sequences are the same.
    return "\n200" + testing::hexCode(base + sequence) + testing::hexCode(0x2000 + sequence) +
           "0100\r";
}

// A recording made apart from the window, as a past charge's is.
struct PastRecording {
    // Members are initialised in the order declared, so the parameters, the header and the clock's
    // value must stay above the recorder that is built from them.
    ChargeParameters parameters = defaultChargeParameters();
    TextHeader header;
    std::int64_t nowMs = 0;
    // The clock reads nowMs through this, so a PastRecording must not be copied or moved. of()
    // keeps it as a local and hands out only the charts.
    ChargeRecorder recorder{parameters, header, [this] { return nowMs; }, "."};

    // Its charts, as a past charge's are kept.
    static std::shared_ptr<const LodCharts> of(int frames, int base) {
        PastRecording past;
        // The start frame comes while the clock still stands at 0, so the times of the status
        // frames count from there.
        past.recorder.onStartFrame(bytesOf("I03E8\r"));
        for (int k = 0; k < frames; ++k) {
            // The clock is moved by hand before each frame, half a second at a time, so no test
            // has to wait: 30 frames end at 15000 ms, which is 15 s.
            past.nowMs = 500 * (k + 1);
            past.recorder.onStatusFrame(bytesOf(countingFrame(base, k)));
        }
        // The charts are shared and const because a test hands them to the window and keeps its
        // own pointer to compare with what is drawn.
        return std::make_shared<const LodCharts>(chartsOf(past.recorder));
    }
};

// Reads the points a plot graph holds at this moment, in the order of their keys. It does not
// refresh the view, so callers that need new points go through shown() first.
std::vector<double> graphValues(const QCPGraph& graph) {
    std::vector<double> values;
    for (auto it = graph.data()->constBegin(); it != graph.data()->constEnd(); ++it) {
        values.push_back(it->value);
    }
    return values;
}

// What the chart hands its plot for a series: runs of equal values are drawn
// from their ends.
std::vector<double> drawnValues(const RecordedSeries& series) {
    const DrawnPoints drawn = drawnPoints(series.xs(), series.ys());
    return {drawn.values.begin(), drawn.values.end()};
}

// Nothing while there is no comparison.
std::vector<double> comparisonValues(const ChartView& view) {
    return view.comparisonGraph() ? graphValues(*view.comparisonGraph()) : std::vector<double>{};
}

// Gives each test a window on a fake port with a live recorder attached but no charge started.
// Tests send the start frame themselves, then status frames through liveFrames(), and compare what
// the views hold with the live or the past charts.
class PastRecordingWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        // Error reports are collected as text instead of being presented to a user, which could
        // hold up the test run.
        DefaultErrorReport::setPresenter(
            [this](const QString&, const QString& text) { reports.push_back(text.toStdString()); });
        parameters = defaultChargeParameters();
        port.openable = {7};
        window = std::make_unique<MainWindow>(port);
        liveRecorder = testing_support::attachLiveRecorder(*window, dialog, parameters);
        window->show();
    }
    // The presenter is static and its lambda holds this, so it has to be taken away before the
    // fixture is destroyed.
    void TearDown() override { DefaultErrorReport::setPresenter(nullptr); }

    // The argument from sets only the counter written into the codes, not a time. A jump in it
    // makes later frames carry clearly different codes.
    void liveFrames(int from, int count) {
        for (int k = from; k < from + count; ++k) {
            liveRecorder->onStatusFrame(bytesOf(countingFrame(0x100, k)));
        }
    }
    // This reads the window's recorder and not shownChart(), so it gives the live charge even
    // while a past one is on display.
    const RecordedChart& live(ChartId id) const { return window->recorder()->chart(id); }
    // The view is refreshed first, as its graph holds the points of the last refresh and not those
    // recorded since.
    std::vector<double> shown(ChartView& view, int graph = 0) {
        view.refresh();
        return graphValues(*view.graph(graph));
    }

    // Members are destroyed in reverse order, so the window, declared after the port, the dialog
    // and the recorder, goes before the things it was set up with.
    FakePort port;
    ChargeParameters parameters;
    QDialog dialog;
    std::unique_ptr<ChargeRecorder> liveRecorder; // outlives the window
    std::unique_ptr<MainWindow> window;
    std::vector<std::string> reports;
};

TEST_F(PastRecordingWindow, APastChargeTakesTheChartsWhileTheLiveOneGoesOnBehindIt) {
    liveRecorder->onStartFrame(bytesOf("I03E8\r"));
    liveFrames(0, 10);
    // With 20 frames from 0x400 against ten from 0x100, the past charts differ from the live ones
    // in both length and values, so neither can pass for the other.
    const auto past = PastRecording::of(20, 0x400);
    window->showPastRecording(past, "2026-12-16T10-00-00_COM1.bdf.csv");

    EXPECT_EQ(window->windowTitle(), "Brevant — 2026-12-16T10-00-00_COM1.bdf.csv");
    EXPECT_TRUE(window->showsPastRecording());
    // Comparing addresses shows that the window draws the very charts it was given and not a copy.
    EXPECT_EQ(&window->shownChart(ChartId::Current), &past->chart(ChartId::Current));
    EXPECT_EQ(shown(*testing::controlsOf(*window).currentChart),
              drawnValues(past->chart(ChartId::Current).series[0]));
    EXPECT_EQ(shown(*testing::controlsOf(*window).voltageChart),
              drawnValues(past->chart(ChartId::Voltage).series[0]));

    // Frames of the live charge meanwhile: recorded, and in the header.
    window->showHeader();
    // The readout is taken after a showHeader() of its own, so that a difference later can come
    // only from the five new frames.
    const QString readoutBefore = testing::controlsOf(*window).currentLabel->text();
    // The counter jumps from 9 to 1000, which makes the first code go from 0x109 to 0x4E8, far
    // enough for the readout to change. The chart then holds 10 + 5 = 15 points.
    liveFrames(1000, 5);
    window->showHeader();
    EXPECT_EQ(live(ChartId::Current).series[0].count(), 15);
    EXPECT_NE(testing::controlsOf(*window).currentLabel->text(), readoutBefore);
    EXPECT_EQ(shown(*testing::controlsOf(*window).currentChart),
              drawnValues(past->chart(ChartId::Current).series[0]));

    window->showLiveRecording();
    EXPECT_FALSE(window->showsPastRecording());
    EXPECT_EQ(window->windowTitle(), "Brevant");
    EXPECT_EQ(shown(*testing::controlsOf(*window).currentChart),
              drawnValues(live(ChartId::Current).series[0]));
    // Up to the live charge's last frame, not the last one before the past
    // charge was shown.
    EXPECT_EQ((testing::controlsOf(*window).currentChart->graph(0)->data()->constEnd() - 1)->key,
              live(ChartId::Current).series[0].xs().back());
    EXPECT_EQ(shown(*testing::controlsOf(*window).voltageChart),
              drawnValues(live(ChartId::Voltage).series[0]));
}

// No start frame is sent here, so the live state is the warning label with both charts hidden. The
// past charge has to turn that round, and going back has to restore it.
TEST_F(PastRecordingWindow, BeforeAnyLiveChargeThePastOneIsShownAndBackToLiveHidesItAgain) {
    const auto past = PastRecording::of(5, 0x400);
    window->showPastRecording(past, "old.bdf.csv");
    EXPECT_TRUE(testing::controlsOf(*window).currentChart->isVisible());
    EXPECT_TRUE(testing::controlsOf(*window).voltageChart->isVisible());
    EXPECT_FALSE(testing::controlsOf(*window).warningLabel->isVisible());

    window->showLiveRecording();
    EXPECT_FALSE(testing::controlsOf(*window).currentChart->isVisible());
    EXPECT_FALSE(testing::controlsOf(*window).voltageChart->isVisible());
    EXPECT_TRUE(testing::controlsOf(*window).warningLabel->isVisible());
}

TEST_F(PastRecordingWindow, TheHeadersFreeAreaTellsThePastChargeOrTheCellAndNothingMoves) {
    window->show();
    const testing::MainWindowControls controls = testing::controlsOf(*window);
    // The area lies in the header, clear of every control it had.
    const QRect note = controls.headerNote->geometry();
    // geometry() is in the parent's coordinates, so this check and the ones below mean something
    // only while the note and the controls are direct children of the header panel.
    EXPECT_TRUE(controls.headerPanel->rect().contains(note));
    for (const QWidget* control : std::initializer_list<const QWidget*>{
             controls.startButton, controls.portLabel, controls.settingsButton,
             controls.statusLabel, controls.voltageLabel, controls.currentLabel,
             controls.thermistorLabel, controls.portList, controls.menuButton}) {
        EXPECT_FALSE(note.intersects(control->geometry())) << control->objectName().toStdString();
    }
    // Kept until the end, after the cell's name, the past charge's label and its button have come
    // and gone, to show that none of them pushed the layout about.
    const QRect startBefore = controls.startButton->geometry();

    // The cell's name and the past charge take turns in the same area: the past charge hides the
    // name, and going back to live brings it out again without another showCell().
    window->showCell("Cell A17 (spare pack)");
    EXPECT_TRUE(controls.cellLabel->isVisible());
    EXPECT_EQ(controls.cellLabel->text(), "Cell A17 (spare pack)");
    EXPECT_FALSE(controls.backToLiveButton->isVisible());

    PictureTitle title;
    // The start time carries seconds, but the label stops at the minute: 09:30:12 becomes 09:30.
    title.started = "2026-12-17 09:30:12";
    title.port = "COM1";
    window->showPastRecording(PastRecording::of(5, 0x400), "old.bdf.csv", title);
    EXPECT_FALSE(controls.cellLabel->isVisible());
    EXPECT_TRUE(controls.pastChargeLabel->isVisible());
    EXPECT_EQ(controls.pastChargeLabel->text(), "Past charge 2026-12-17 09:30, COM1");
    ASSERT_TRUE(controls.backToLiveButton->isVisible());
    // Clicking, rather than calling showLiveRecording(), also covers the button's connection.
    controls.backToLiveButton->click();
    EXPECT_FALSE(window->showsPastRecording());
    EXPECT_FALSE(controls.pastChargeLabel->isVisible());
    EXPECT_TRUE(controls.cellLabel->isVisible());
    EXPECT_EQ(controls.startButton->geometry(), startBefore);
}

// The log's name and the awaited device are separate parts of the title. Each is taken away once
// while the other is there, so ending one must not wipe out the other.
TEST_F(PastRecordingWindow, TheTitleTellsThePastChargeAndTheDeviceAwaitedTogether) {
    const auto past = PastRecording::of(5, 0x400);
    window->showDeviceAwaited("/dev/ttyUSB0");
    window->showPastRecording(past, "old.bdf.csv");
    EXPECT_EQ(window->windowTitle(), "Brevant — old.bdf.csv — waiting for /dev/ttyUSB0");
    window->showDeviceBack();
    EXPECT_EQ(window->windowTitle(), "Brevant — old.bdf.csv");
    window->showDeviceAwaited("/dev/ttyUSB0");
    window->showLiveRecording();
    EXPECT_EQ(window->windowTitle(), "Brevant — waiting for /dev/ttyUSB0");
}

TEST_F(PastRecordingWindow, ExportWritesTheChargeShown) {
    liveRecorder->onStartFrame(bytesOf("I03E8\r"));
    liveFrames(0, 10);
    const auto past = PastRecording::of(20, 0x400);
    window->showPastRecording(past, "old.bdf.csv");
    QTemporaryDir dir;
    const QString chosen = dir.filePath("shown.csv");
    window->setFileChooser([&](const QString&, const QString&) { return chosen; });
    window->onExportChartData();
    // The chosen name is only the base from which each chart's own path is derived, so the file to
    // read is asked for and not assumed to be shown.csv.
    QFile file(chartExportPaths(chosen).current);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().toStdString(), chartCsv(past->chart(ChartId::Current)));
}

TEST_F(PastRecordingWindow, AComparisonIsAFaintLineOutOfTheLegendTheExportAndTheReading) {
    liveRecorder->onStartFrame(bytesOf("I03E8\r"));
    liveFrames(0, 10);
    ChartView& view = *testing::controlsOf(*window).currentChart;
    // The legend's count and the exported text are taken before the comparison is laid under the
    // chart, to be held against the same readings afterwards.
    const int legendItems = view.legend->itemCount();
    const std::string exportedBefore = chartCsv(live(ChartId::Current));
    const auto past = PastRecording::of(30, 0x400);

    window->showComparison(*past);
    ASSERT_TRUE(window->showsComparison());
    const QCPGraph* line = view.comparisonGraph();
    ASSERT_NE(line, nullptr);
    ASSERT_NE(testing::controlsOf(*window).voltageChart->comparisonGraph(), nullptr);
    // A comparison carries every recorded point, so it is checked against ys() itself and not
    // against drawnValues(), which leaves out the inside of runs of equal values.
    EXPECT_EQ(graphValues(*line), past->chart(ChartId::Current).series[0].ys());
    EXPECT_EQ(graphValues(*testing::controlsOf(*window).voltageChart->comparisonGraph()),
              past->chart(ChartId::Voltage).series[0].ys());
    const QColor colour = line->pen().color();
    // Equal red, green and blue make the line a grey, whichever shade is used.
    EXPECT_EQ(colour.red(), colour.green());
    EXPECT_EQ(colour.green(), colour.blue());
    EXPECT_EQ(view.legend->itemCount(), legendItems);
    EXPECT_FALSE(view.legend->hasItemWithPlottable(line));
    EXPECT_EQ(chartCsv(window->shownChart(ChartId::Current)), exportedBefore);

    // The live frames came within moments; the past charge ran 15 s. At
    // 10 s only the comparison has a point, and the reading names none.
    view.refresh();
    view.replot();
    const QPointF pixel(view.xAxis->coordToPixel(10.0), view.yAxis->coordToPixel(0.5));
    QMouseEvent move(QEvent::MouseMove, pixel, view.mapToGlobal(pixel), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    // sendEvent() delivers the move before it returns, so the crosshair can be read on the next
    // line.
    QCoreApplication::sendEvent(&view, &move);
    ASSERT_TRUE(view.crosshair().isVisible());
    // The expected text is built from the live chart alone. Its time is converted back from the
    // pixel, just as a mouse position has to be, so that rounding cannot make the two differ.
    EXPECT_EQ(view.crosshair().text(),
              crosshairReading(currentChartStyle(), live(ChartId::Current),
                               view.xAxis->pixelToCoord(pixel.x()), userDecimalSeparator()));
    EXPECT_FALSE(view.crosshair().text().contains('\n')) << view.crosshair().text().toStdString();

    window->clearComparison();
    EXPECT_FALSE(window->showsComparison());
    EXPECT_EQ(view.comparisonGraph(), nullptr);
    EXPECT_EQ(testing::controlsOf(*window).voltageChart->comparisonGraph(), nullptr);
    // Counting the graphs shows that the comparison's graph was removed from the plot, not just
    // emptied or hidden.
    EXPECT_EQ(view.graphCount(), static_cast<int>(currentChartStyle().series.size()));
}

TEST_F(PastRecordingWindow, AComparisonOutlivesRefreshesThinningAndTheChangeOfCharge) {
    liveRecorder->onStartFrame(bytesOf("I03E8\r"));
    const auto compared = PastRecording::of(30, 0x400);
    window->showComparison(*compared);
    const std::vector<double> comparison = compared->chart(ChartId::Current).series[0].ys();

    // Past 1000 points: the live charts thin.
    liveFrames(0, 1500);
    // This is an assertion that stops the test, because without thinning the checks after it would
    // prove nothing about it.
    ASSERT_LT(live(ChartId::Current).series[0].count(), 1000);
    // The values returned are of no interest here; the call is made for its refresh, which must
    // leave the comparison's points alone.
    shown(*testing::controlsOf(*window).currentChart);
    EXPECT_EQ(comparisonValues(*testing::controlsOf(*window).currentChart), comparison);

    // The test keeps no pointer to these charts, so from here on the window's own share has to
    // keep them alive.
    window->showPastRecording(PastRecording::of(5, 0x800), "old.bdf.csv");
    shown(*testing::controlsOf(*window).currentChart);
    EXPECT_EQ(comparisonValues(*testing::controlsOf(*window).currentChart), comparison);
    window->showLiveRecording();
    shown(*testing::controlsOf(*window).currentChart);
    EXPECT_EQ(comparisonValues(*testing::controlsOf(*window).currentChart), comparison);
    // A second comparison replaces the first.
    window->showComparison(*PastRecording::of(7, 0x800));
    // The charts compared were a temporary that ended with the statement above, so these values
    // are a copy of the view's own. Seven points, and not 30 + 7 = 37, show that the first
    // comparison was replaced and not added to.
    EXPECT_EQ(comparisonValues(*testing::controlsOf(*window).currentChart).size(), 7u);
}

} // namespace
} // namespace brevant
