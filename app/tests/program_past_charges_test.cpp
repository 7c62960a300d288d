// A charge the program logged, opened again in its window: the charts it
// shows are those the live recorder drew, while the live charge goes on.

#include "chargelog/charge_log_listing.h"
#include "chargelog/csv_format.h"
#include "chargelog/log_reader.h"
#include "chargelog/sidecar.h"
#include "gui/chart_view.h"
#include "gui/drawn_points.h"
#include "gui/logbook_menu.h"
#include "gui/logbook_model.h"
#include "gui/logbook_window.h"
#include "gui/past_charges_menu.h"
#include "program_test_support.h"
#include "testing/event_loop.h"
#include "testing/fake_charger.h"
#include "testing/main_window_controls.h"

#include <QAction>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QWheelEvent>
#include <cmath>
#include <fstream>
#include <map>
#include <sys/stat.h>

namespace brevant {
namespace {

using testing::chargeFrame;
using testing::FakeCharger;
using testing::waitFor;

// Runs the whole program against a fake charger and checks how finished and running charges are
// listed, opened, compared and drawn. The fixture numbers the frames it sends and waits until the
// logger's accumulator holds as many rows, so a test reads logs and charts only once its frames
// have been through the logger. A test that needs a finished log sends the line for a new charge
// and then polls the first log's sidecar until it has a summary. The free functions ahead of the
// fixture flatten plotted graphs and recorded series into vectors, so that a single equality
// compares them.
std::vector<double> graphKeys(const QCPGraph& graph) {
    std::vector<double> keys;
    for (auto it = graph.data()->constBegin(); it != graph.data()->constEnd(); ++it) {
        keys.push_back(it->key);
    }
    return keys;
}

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
    // The expected side goes through the same reduction as the plot. Comparing the raw ys() with a
    // graph would fail wherever a run of equal values lost its inner points.
    const DrawnPoints drawn = drawnPoints(series.xs(), series.ys());
    return {drawn.values.begin(), drawn.values.end()};
}
std::vector<double> drawnKeys(const RecordedSeries& series) {
    const DrawnPoints drawn = drawnPoints(series.xs(), series.ys());
    return {drawn.keys.begin(), drawn.keys.end()};
}

// Holds the fake charger and the count of frames sent to it. The expected number of rows is worked
// out from these counters alone and compared with the logger's own count, so a lost or doubled
// frame makes a wait run out instead of passing unseen.
class ProgramPastCharge : public testing_support::ProgramTest {
  protected:
    // Port 1 must be pinned to the fake device before Start is clicked. A failed ASSERT leaves
    // only this function, which is why the tests call it inside ASSERT_NO_FATAL_FAILURE.
    void start(BrevantProgram& program) {
        program.link().ports().pin(1, charger.devicePath());
        program.mainWindow().show();
        testing::controlsOf(program.mainWindow()).startButton->click();
        ASSERT_TRUE(reports.empty()) << reports.front();
    }
    // Gives zero while the logger has no accumulator, so that polling may begin before the
    // charge's log exists.
    std::int64_t rowsLogged(BrevantProgram& program) {
        const ChargeAccumulator* accumulator = program.chargeLogger()->accumulator();
        return accumulator ? accumulator->checkpoint().rows : 0;
    }
    // In batches the pseudo-terminal's buffer holds.
    bool sendFrames(BrevantProgram& program, int count) {
        for (int k = 0; k < count; ++k) {
            // The frame number runs on across charges and is not reset by newCharge(), so no two
            // frames of a test are built from the same number.
            charger.send(chargeFrame(sent_++));
            // Waits after the 100th, 200th and later hundredth frames. The comparison is with all
            // rows of the charge and not with the batch: a second call that follows 20 frames
            // waits for 120 rows after its first hundred.
            if (k % 100 == 99 && !waitFor([&] { return rowsLogged(program) == rowsInCharge(); })) {
                return false;
            }
        }
        return waitFor([&] { return rowsLogged(program) == rowsInCharge(); });
    }
    // Sends the line that starts a charge and restarts the row count from here, without waiting
    // for the program to take it in. After 4 frames and a new charge, one more frame makes sent_ 5
    // and chargeStartedAt_ 4, so sendFrames() waits for 1 row, which the old charge's count of 4
    // does not satisfy.
    void newCharge() {
        charger.send("I03E8\r");
        chargeStartedAt_ = sent_;
    }
    std::int64_t rowsInCharge() const { return sent_ - chargeStartedAt_; }
    // A charge of four rows, ended by the next one, its summary written.
    std::filesystem::path logAChargeOfFourRows(BrevantProgram& program) {
        newCharge();
        // EXPECT and not ASSERT: the fatal macros need a function that returns void, and this one
        // returns the path.
        EXPECT_TRUE(sendFrames(program, 4));
        // Must be read before the next newCharge(), after which currentLog() comes to name the new
        // charge's file.
        const std::filesystem::path log = currentLog(program);
        newCharge();
        EXPECT_TRUE(sendFrames(program, 1));
        EXPECT_TRUE(waitFor([&] { return summarised(log); }));
        return log;
    }
    // "Open past charge…" shows the Logbook window, its folders read again.
    static LogbookWindow* openListing(BrevantProgram& program) {
        program.pastCharges().openPastChargeAction->trigger();
        LogbookWindow* listing = program.logbookMenu().logbookWindow();
        if (listing == nullptr || !waitFor([&] { return !listing->reindexing(); })) {
            // A missing window and a reindexing that did not end in time both give null, so
            // callers assert on the pointer before they touch the model.
            return nullptr;
        }
        return listing;
    }
    static QString shownText(const LogbookWindow& listing, int row, int column) {
        return listing.model->index(row, column).data().toString();
    }
    // Charges started in the same second are listed in no order a test
    // could rely on.
    static int rowOf(const LogbookWindow& listing, const std::filesystem::path& log) {
        // Finds the row by the log path kept under LogRole in column 0. The result is -1 when the
        // log is not listed, which one test uses to show that a file was left out.
        for (int row = 0; row < listing.model->rowCount(); ++row) {
            if (listing.model->index(row, 0).data(LogbookModel::LogRole).toString().toStdString() ==
                log.string()) {
                return row;
            }
        }
        return -1;
    }
    // Each chart's shown series, as the view holds them now.
    static void expectShows(ChartView& view, const RecordedChart& chart) {
        // Refreshed first so that the graphs hold the newest data. Graph i is taken to draw series
        // i; the view may have more graphs than the chart has series, and the assertion only keeps
        // the indexing below in range.
        view.refresh();
        ASSERT_GE(view.graphCount(), static_cast<int>(chart.series.size()));
        for (std::size_t i = 0; i < chart.series.size(); ++i) {
            EXPECT_EQ(graphValues(*view.graph(static_cast<int>(i))), drawnValues(chart.series[i]))
                << chart.series[i].title();
        }
    }
    // The logger's worker writes the sidecar, and the summary once the CSV
    // is closed (or the charger reported the end).
    static bool summarised(const std::filesystem::path& csv) {
        // A sidecar that cannot be read yet counts as not summarised. Catching the error here lets
        // waitFor() call this again and again while the worker is still writing.
        try {
            return readSidecar(sidecarPathOf(csv)).summary.has_value();
        } catch (const ChargeLogError&) {
            return false;
        }
    }
    static std::filesystem::path currentLog(BrevantProgram& program) {
        const auto paths = program.chargeLogger()->currentLog();
        // An empty path stands for no current log.
        return paths ? paths->csv : std::filesystem::path();
    }

    FakeCharger charger;

  private:
    // Frames sent in the whole test, over all its charges.
    int sent_ = 0;
    // The value of sent_ when the last charge began; the difference of the two is the number of
    // rows the current charge should have.
    int chargeStartedAt_ = 0;
};

// Follows one charge from recording to its log and back. The live charts are kept aside, a second
// charge closes the first log, and the reopened log must draw the same points while the second
// charge goes on recording behind it.
TEST_F(ProgramPastCharge, ALoggedChargeOpensAsTheLiveRecorderDrewItAndBackToLiveShowsTheNewFrames) {
    BrevantProgram program(environment);
    ASSERT_NO_FATAL_FAILURE(start(program));
    MainWindow& window = program.mainWindow();
    PastChargesMenu& past = program.pastCharges();
    EXPECT_FALSE(past.backToLiveAction->isEnabled());

    // More frames than a chart keeps: the live recorder has thinned.
    newCharge();
    ASSERT_TRUE(sendFrames(program, 1500));
    // Copies, not references: the next charge starts the recorder's series afresh, and these have
    // to outlast that to be compared with the reopened log.
    const RecordedChart liveCurrent = window.recorder()->chart(ChartId::Current);
    const RecordedChart liveVoltage = window.recorder()->chart(ChartId::Voltage);
    // Fewer than 1000 points from 1500 frames, with a divider above 1, proves that thinning took
    // place. Without it the comparison below would say nothing about thinned charts.
    ASSERT_LT(liveCurrent.series[0].count(), 1000);
    ASSERT_GT(window.recorder()->plotDivider(), 1);

    // The next charge closes the first one's log.
    const std::filesystem::path firstLog = currentLog(program);
    // firstLog was read just above because this line makes the logger move on to another file.
    newCharge();
    ASSERT_TRUE(sendFrames(program, 3));
    ASSERT_TRUE(waitFor([&] { return summarised(firstLog); }));
    const std::filesystem::path secondLog = currentLog(program);
    // The sidecar is written by the logger's worker and may come later than the rows. The logbook
    // is opened only when both charges have theirs.
    ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(sidecarPathOf(secondLog)); }));

    // Ctrl+O on the window opens the logbook.
    window.activateWindow();
    QTest::keyClick(&window, Qt::Key_O, Qt::ControlModifier);
    LogbookWindow* listing = program.logbookMenu().logbookWindow();
    ASSERT_NE(listing, nullptr);
    ASSERT_TRUE(waitFor([&] { return !listing->reindexing(); }));
    EXPECT_TRUE(listing->isVisible());
    ASSERT_EQ(listing->model->rowCount(), 2);
    const int first = rowOf(*listing, firstLog);
    ASSERT_NE(first, -1);
    EXPECT_EQ(shownText(*listing, rowOf(*listing, secondLog), LogbookModel::End), "running");
    EXPECT_EQ(shownText(*listing, first, LogbookModel::End), "new charge");
    EXPECT_EQ(shownText(*listing, first, LogbookModel::Port), "COM1");
    // The window holds back no frame.
    ASSERT_TRUE(sendFrames(program, 2));
    listing->table->selectRow(first);
    listing->openButton->click();
    ASSERT_TRUE(waitFor([&] { return window.showsPastRecording(); }));
    EXPECT_TRUE(reports.empty()) << reports.front();
    EXPECT_EQ(window.windowTitle().toStdString(), "Brevant — " + firstLog.filename().string());
    EXPECT_TRUE(past.backToLiveAction->isEnabled());

    expectShows(*testing::controlsOf(window).currentChart, liveCurrent);
    expectShows(*testing::controlsOf(window).voltageChart, liveVoltage);
    // The charge's pyramid kept the live recorder's points as they stood at
    // its end: the same times too, read from the recorder's own clock.
    EXPECT_EQ(graphKeys(*testing::controlsOf(window).currentChart->graph(0)),
              drawnKeys(liveCurrent.series[0]));

    // The live charge goes on behind it.
    ASSERT_TRUE(sendFrames(program, 10));
    past.backToLiveAction->trigger();
    EXPECT_FALSE(window.showsPastRecording());
    EXPECT_EQ(window.windowTitle(), "Brevant");
    EXPECT_FALSE(past.backToLiveAction->isEnabled());
    // 3 frames began this charge, 2 came while the logbook was open and 10 while the past charge
    // was shown: 15 points, none lost behind the other view.
    EXPECT_EQ(window.recorder()->chart(ChartId::Current).series[0].count(), 15);
    expectShows(*testing::controlsOf(window).currentChart,
                window.recorder()->chart(ChartId::Current));
    expectShows(*testing::controlsOf(window).voltageChart,
                window.recorder()->chart(ChartId::Voltage));
}

// Zoomed into the running charge, the current chart draws its frames from
// the log and from the rows not in the file yet, back to the first frame,
// even after the recorder has thinned them.
TEST_F(ProgramPastCharge, TheLiveChargeZoomedToItsFirstFramesDrawsEachOfThem) {
    // Takes the first five currents from the log, zooms to the time they cover and looks for each
    // of them among the points drawn. The recorder alone could not supply them all, as its divider
    // is above 1 by then.
    BrevantProgram program(environment);
    ASSERT_NO_FATAL_FAILURE(start(program));
    MainWindow& window = program.mainWindow();
    newCharge();
    ASSERT_TRUE(sendFrames(program, 1500));
    ChartView& chart = *testing::controlsOf(window).currentChart;
    ASSERT_GT(window.recorder()->plotDivider(), 1);
    // Every frame's current is its own here.
    std::vector<double> firstCurrents;
    double fifthTime = 0;
    // The log is read while the charge is still running. Only its first five rows are used, and
    // each of them must have a current, since it is dereferenced.
    for (const ChargeRow& row : readChargeLog(currentLog(program)).rows) {
        if (firstCurrents.size() < 5) {
            firstCurrents.push_back(*row.current);
            fifthTime = row.testTime;
        }
    }

    // Set up before the zoom, so that a drawing finished early is still counted.
    QSignalSpy drawn(&chart, &ChartView::zoomDrawn);
    const QPointF at = chart.axisRect()->rect().center();
    // One wheel notch, 120 in Qt's units, over the middle of the plot zooms the way a user does.
    // The exact range wanted is set afterwards.
    QWheelEvent wheel(at, chart.mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&chart, &wheel);
    // The small margin puts the fifth frame inside the range and not on its very edge.
    chart.xAxis->setRange(0, fifthTime + 0.0005);
    ASSERT_TRUE(waitFor([&] { return !drawn.isEmpty(); }));
    EXPECT_TRUE(chart.drawsEveryFrame());
    const std::vector<double> shown = graphValues(*chart.graph(0));
    // Looks for each value instead of comparing whole vectors, because the graph may hold further
    // points. An exact match identifies a frame here, as no two frames share a current.
    for (const double current : firstCurrents) {
        EXPECT_NE(std::find(shown.begin(), shown.end(), current), shown.end())
            << current << " of " << shown.size() << " drawn up to " << fifthTime << " s";
    }
}

// Start pressed twice in a charge leaves a gap in it: both live charts band
// it while the charge runs, unzoomed as they are.
TEST_F(ProgramPastCharge, AGapOfTheRunningChargeIsBandedInTheLiveCharts) {
    // A gap belongs to the charge it interrupts: the port is closed and opened again without a new
    // charge line, and the charts must show one band for it.
    BrevantProgram program(environment);
    ASSERT_NO_FATAL_FAILURE(start(program));
    MainWindow& window = program.mainWindow();
    newCharge();
    ASSERT_TRUE(sendFrames(program, 20));
    QPushButton& startButton = *testing::controlsOf(window).startButton;
    startButton.click(); // closes the line
    startButton.click(); // and opens it again
    // No newCharge() came in between, so this waits for 40 rows in all. It passes only if the
    // reopened line carries on the same charge.
    ASSERT_TRUE(sendFrames(program, 20));
    for (ChartView* chart :
         {testing::controlsOf(window).currentChart, testing::controlsOf(window).voltageChart}) {
        // Refreshes inside the polled condition, since the gap may reach the chart later than the
        // rows reach the logger. Exactly one band is accepted.
        ASSERT_TRUE(waitFor([&] {
            chart->refresh();
            return chart->bandedGaps().size() == 1;
        }));
        EXPECT_FALSE(chart->userViewActive());
    }
}

// The comparison is laid over the live view and does not replace it: showsPastRecording() stays
// false while showsComparison() is true, and the action that clears it is enabled only in between.
TEST_F(ProgramPastCharge, ACompareLineComesFromTheDialogAndClears) {
    BrevantProgram program(environment);
    ASSERT_NO_FATAL_FAILURE(start(program));
    MainWindow& window = program.mainWindow();
    PastChargesMenu& past = program.pastCharges();
    newCharge();
    ASSERT_TRUE(sendFrames(program, 20));
    const std::filesystem::path firstLog = currentLog(program);
    newCharge();
    ASSERT_TRUE(sendFrames(program, 5));
    ASSERT_TRUE(waitFor([&] { return summarised(firstLog); }));
    EXPECT_FALSE(past.clearComparisonAction->isEnabled());

    past.compareAction->trigger();
    // The dialog may not exist yet, and once it does its list may still be filling. A row can be
    // selected only after both have been waited for.
    ASSERT_TRUE(waitFor([&] { return past.dialog() != nullptr && past.dialog()->listed(); }));
    past.dialog()->table->selectRow(1);
    past.dialog()->openButton->click();
    ASSERT_TRUE(waitFor([&] { return window.showsComparison(); }));
    EXPECT_FALSE(window.showsPastRecording());
    EXPECT_TRUE(past.clearComparisonAction->isEnabled());
    // The first charge has 20 frames and the running one 5, so the size also tells which of the
    // two was laid over the charts.
    EXPECT_EQ(testing::controlsOf(window).currentChart->comparisonGraph()->data()->size(), 20);
    EXPECT_EQ(testing::controlsOf(window).voltageChart->comparisonGraph()->data()->size(), 20);

    past.clearComparisonAction->trigger();
    EXPECT_FALSE(window.showsComparison());
    EXPECT_FALSE(past.clearComparisonAction->isEnabled());
}

// Completion and the end of logging are separate things: the listing says completed as soon as the
// summary is written, while the logger still counts the charge as running.
TEST_F(ProgramPastCharge, ARunningChargeTheChargerCompletedIsListedCompleted) {
    BrevantProgram program(environment);
    ASSERT_NO_FATAL_FAILURE(start(program));
    newCharge();
    ASSERT_TRUE(sendFrames(program, 3));
    charger.send("\n300010004000100\r"); // "Charge completed"
    // The completion line is logged as a row too, which makes 3 + 1 = 4. It was not sent through
    // sendFrames(), so rowsInCharge() does not include it and the number is given here.
    ASSERT_TRUE(waitFor([&] { return rowsLogged(program) == 4; }));
    const std::filesystem::path log = currentLog(program);
    ASSERT_TRUE(waitFor([&] { return summarised(log); }));

    LogbookWindow* listing = openListing(program);
    ASSERT_NE(listing, nullptr);
    ASSERT_EQ(listing->model->rowCount(), 1);
    EXPECT_EQ(shownText(*listing, 0, LogbookModel::End), "completed");
    EXPECT_FALSE(shownText(*listing, 0, LogbookModel::Capacity).isEmpty());
    EXPECT_TRUE(program.chargeLogger()->chargeRunning());
}

TEST_F(ProgramPastCharge, TheEntriesSitBetweenTheWindowsOwnAndTheProgramsOthers) {
    BrevantProgram program(environment);
    QStringList texts;
    // Joins the menu's entries into one string, with separators as "--", so that a wrong order, a
    // missing entry and a misplaced separator all show up in one comparison.
    for (const QAction* action : testing::controlsOf(program.mainWindow()).windowMenu->actions()) {
        texts << (action->isSeparator() ? QString("--") : action->text());
    }
    EXPECT_EQ(texts.join(" | ").toStdString(),
              "Save picture\u2026 | Export chart data\u2026 | -- | Cell\u2026 | Logbook\u2026 | "
              "Open past charge\u2026 | "
              "Back to live | Compare with\u2026 | Clear comparison | -- | Log charges | "
              "Choose log folder\u2026 | Open charges folder | About Brevant");
}

// A charges folder others can write (a lab share): what sits beside a log
// in place of its sidecar never stops the window, and is listed as such.
TEST_F(ProgramPastCharge, SidecarsThatAreNoFilesAreListedUnreadableWhileTheWindowGoesOn) {
    // Puts two things in place of sidecars that would hold up a plain read for good, and checks
    // that the window opens, lists both logs as unreadable and lets frames through.
    BrevantProgram program(environment);
    ASSERT_NO_FATAL_FAILURE(start(program));
    const std::filesystem::path folder = program.chargeLogger()->folder();
    std::filesystem::create_directories(folder);
    const std::string header = csvHeaderLine();
    std::ofstream(folder / "2026-12-01T10-00-00_COM1.bdf.csv") << header;
    // Opening a named pipe for reading normally blocks until someone opens it for writing, and
    // nobody does here.
    ASSERT_EQ(::mkfifo((folder / "2026-12-01T10-00-00_COM1.json").c_str(), 0600), 0);
    std::ofstream(folder / "2026-12-02T10-00-00_COM1.bdf.csv") << header;
    // The link leads to a device that has no end, so reading up to the end of the file would never
    // finish.
    std::filesystem::create_symlink("/dev/zero", folder / "2026-12-02T10-00-00_COM1.json");
    PastChargesMenu& past = program.pastCharges();

    past.openPastChargeAction->trigger();
    // The window is up before the folder has been read.
    LogbookWindow* listing = program.logbookMenu().logbookWindow();
    ASSERT_NE(listing, nullptr);
    EXPECT_TRUE(listing->isVisible());
    // Still reading straight after the trigger returned: the action does not wait for the folder.
    EXPECT_TRUE(listing->reindexing());
    ASSERT_TRUE(waitFor([&] { return !listing->reindexing(); }));
    ASSERT_EQ(listing->model->rowCount(), 2);
    for (int row = 0; row < 2; ++row) {
        const QString end = shownText(*listing, row, LogbookModel::End);
        EXPECT_TRUE(end.startsWith("unreadable: Cannot read ")) << end.toStdString();
        EXPECT_TRUE(end.contains(".json")) << end.toStdString();
    }
    // Frames still come through while the window is open.
    newCharge();
    ASSERT_TRUE(sendFrames(program, 3));
}

// A link in the charges folder is someone's, not the user's: it is not
// listed, a listed log replaced by one is refused, and named by its path
// it is followed.
TEST_F(ProgramPastCharge, ALinkedLogIsOpenedOnlyWhenTheUserNamedIt) {
    // The same link is met in three ways: as a file in the folder, which is not listed; in place
    // of a listed log, which is refused with a report; and as a path the user chose, which opens.
    BrevantProgram program(environment);
    ASSERT_NO_FATAL_FAILURE(start(program));
    MainWindow& window = program.mainWindow();
    const std::filesystem::path log = logAChargeOfFourRows(program);
    const std::filesystem::path elsewhere = root / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    std::filesystem::copy_file(log, elsewhere / "kept.bdf.csv");
    std::filesystem::copy_file(sidecarPathOf(log), elsewhere / "kept.json");
    const std::filesystem::path linked = log.parent_path() / "2020-01-01T00-00-00_COM1.bdf.csv";
    std::filesystem::create_symlink(elsewhere / "kept.bdf.csv", linked);
    // The link gets a log's name and a readable sidecar, so being a link is all that sets it apart
    // from the logs that are listed.
    std::filesystem::copy_file(sidecarPathOf(log), sidecarPathOf(linked));

    reports.clear();
    LogbookWindow* listing = openListing(program);
    ASSERT_NE(listing, nullptr);
    ASSERT_EQ(listing->model->rowCount(), 2); // the running charge and `log`
    EXPECT_EQ(rowOf(*listing, linked), -1);
    const int logRow = rowOf(*listing, log);
    ASSERT_NE(logRow, -1);
    // Someone puts a link where a listed log was, after it was listed.
    std::filesystem::rename(log, root / "moved.bdf.csv");
    // The row still names this path, so listing it earlier does not help: the link has to be
    // noticed on opening. Its target is a copy of a good log, which leaves the link as the only
    // reason to refuse.
    std::filesystem::create_symlink(elsewhere / "kept.bdf.csv", log);
    listing->table->selectRow(logRow);
    listing->openButton->click();
    ASSERT_TRUE(waitFor([&] { return !reports.empty(); }));
    EXPECT_NE(reports.front().find("a symbolic link"), std::string::npos) << reports.front();
    EXPECT_FALSE(window.showsPastRecording());

    // Drops the refusal just checked, so that the empty list below speaks for the second opening
    // alone.
    reports.clear();
    listing->setFileChooser(
        [&](const QString&, const QString&) { return QString::fromStdString(linked.string()); });
    listing->otherFileButton->click();
    ASSERT_TRUE(waitFor([&] { return window.showsPastRecording(); }));
    EXPECT_TRUE(reports.empty()) << reports.front();
    // The four rows of the copied charge, so the link was followed to its target.
    EXPECT_EQ(window.shownChart(ChartId::Current).series[0].count(), 4);
}

// A log the sweep finished without its sidecar opens, and says that its
// charts stand on parameters nobody recorded.
TEST_F(ProgramPastCharge, ALogWhoseParametersAreNotKnownOpensAndSaysSo) {
    BrevantProgram program(environment);
    ASSERT_NO_FATAL_FAILURE(start(program));
    MainWindow& window = program.mainWindow();
    const std::filesystem::path log = logAChargeOfFourRows(program);
    // The helper has already waited for the summary, so this edits the sidecar of a finished
    // charge. Everything but the one flag is written back as it was read.
    ChargeSidecar sidecar = readSidecar(sidecarPathOf(log));
    sidecar.parametersKnown = false;
    writeSidecarAtomically(sidecarPathOf(log), sidecar);

    reports.clear();
    program.pastCharges().showPastCharge(log);
    // The view and the report are waited for one by one, as the test does not rely on which comes
    // first.
    ASSERT_TRUE(waitFor([&] { return window.showsPastRecording(); }));
    ASSERT_TRUE(waitFor([&] { return !reports.empty(); }));
    EXPECT_EQ(reports.front(), log.string() +
                                   ": the charge parameters of this log were not recorded; its "
                                   "charts are drawn with the default ones.");
}

// Opens five logs that each fail in their own way while a live charge is shown. After each one the
// report must name the cause, and the window must be as it was.
TEST_F(ProgramPastCharge, ALogThatCannotBeShownIsReportedAndTheLiveViewStays) {
    const std::filesystem::path folder = root / "bad";
    std::filesystem::create_directories(folder);
    const std::string header = csvHeaderLine();
    // The stream is a temporary, so the file is flushed and closed by the end of the statement.
    auto write = [](const std::filesystem::path& file, const std::string& text) {
        std::ofstream(file, std::ios::binary) << text;
    };
    ChargeSidecar sidecar;
    sidecar.parameters = defaultChargeParameters();
    sidecar.portLabel = "COM1";
    write(folder / "no_sidecar.bdf.csv", header);
    write(folder / "broken_row.bdf.csv", header + "1.5,not a row\n2,3\n");
    // A good sidecar beside a bad CSV makes sure that the report is about the CSV.
    writeSidecarAtomically(folder / "broken_row.json", sidecar);
    write(folder / "foreign.bdf.csv", "a,b,c\n");
    writeSidecarAtomically(folder / "foreign.json", sidecar);
    write(folder / "broken_sidecar.bdf.csv", header);
    write(folder / "broken_sidecar.json", "{");
    // A file to open and a piece of the report it must cause. The report is searched for the
    // piece, since it holds more than that.
    struct Case {
        const char* file;
        const char* saying;
    };
    const Case cases[] = {
        {"no_sidecar.bdf.csv", "cannot be shown without its sidecar: Cannot read"},
        {"broken_row.bdf.csv", "broken_row.bdf.csv, line 2:"},
        {"foreign.bdf.csv", "the header is not that of a charge log"},
        {"broken_sidecar.bdf.csv", "not a charge log sidecar"},
        {"missing.bdf.csv", "Cannot read"},
    };

    BrevantProgram program(environment);
    ASSERT_NO_FATAL_FAILURE(start(program));
    MainWindow& window = program.mainWindow();
    newCharge();
    ASSERT_TRUE(sendFrames(program, 5));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        reports.clear();
        program.pastCharges().showPastCharge(folder / c.file);
        ASSERT_TRUE(waitFor([&] { return !reports.empty(); }));
        EXPECT_NE(reports.front().find(c.saying), std::string::npos) << reports.front();
        EXPECT_FALSE(window.showsPastRecording());
        EXPECT_EQ(window.windowTitle(), "Brevant");
        // Compares addresses, not contents: the chart shown must be the recorder's own object,
        // which a copy with equal points would not satisfy.
        EXPECT_EQ(&window.shownChart(ChartId::Current),
                  &window.recorder()->chart(ChartId::Current));
        // A failed opening must leave the action usable for the next try.
        EXPECT_TRUE(program.pastCharges().openPastChargeAction->isEnabled());
    }
}

TEST_F(ProgramPastCharge, AnyLogCanBeOpenedByItsPath) {
    BrevantProgram program(environment);
    ASSERT_NO_FATAL_FAILURE(start(program));
    MainWindow& window = program.mainWindow();
    const std::filesystem::path firstLog = logAChargeOfFourRows(program);
    // Outside the charges folder and under a name without a start time, so the log can only be
    // reached through the file chooser.
    const std::filesystem::path moved = root / "elsewhere" / "kept.bdf.csv";
    std::filesystem::create_directories(moved.parent_path());
    std::filesystem::copy_file(firstLog, moved);
    std::filesystem::copy_file(sidecarPathOf(firstLog), sidecarPathOf(moved));

    LogbookWindow* listing = openListing(program);
    ASSERT_NE(listing, nullptr);
    listing->setFileChooser(
        [&](const QString&, const QString&) { return QString::fromStdString(moved.string()); });
    listing->otherFileButton->click();
    ASSERT_TRUE(waitFor([&] { return window.showsPastRecording(); }));
    EXPECT_EQ(window.windowTitle(), "Brevant — kept.bdf.csv");
    // Four points are the moved log's; the charge running behind it has one row.
    EXPECT_EQ(window.shownChart(ChartId::Current).series[0].count(), 4);

    // A picture of it says what its log says of it, not the live charge.
    const ChargeSummary summary = *readSidecar(sidecarPathOf(moved)).summary;
    const std::filesystem::path picture = root / "past.svg";
    window.setFileChooser(
        [&](const QString&, const QString&) { return QString::fromStdString(picture.string()); });
    testing::controlsOf(window).savePictureAction->trigger();
    ASSERT_TRUE(reports.empty()) << reports.front();
    const std::string svg = testing::readFile(picture);
    // Built from the sidecar's summary with the rounding the picture uses: 12.5 mAh would read 13
    // mAh, and 0.456 Wh would read 0.46 Wh.
    const std::string expected =
        "port COM1 \u2014 " + std::to_string(std::lround(summary.capacityMah)) + " mAh, " +
        QString::number(summary.energyWh, 'f', 2).toStdString() + " Wh \u2014 new charge";
    EXPECT_NE(svg.find(expected), std::string::npos) << expected;
    const std::string started = chargeLogEntry(moved).started;
    EXPECT_NE(svg.find("Charge started " + started), std::string::npos) << started;
}

} // namespace
} // namespace brevant
