/*
 * Tests the main window from its first showing to its closing: the port list, the Start button,
 * the warning, the header labels, the charts and what happens when the port fails. A fake port
 * notes the calls made to it and can be told to fail, while frames go straight to the recorder
 * attached to the window, so no real port takes part. Reports are collected instead of shown.
 * Ports are listed at the first showing, so a test sets up the fake port before it calls show().
 */
#include "charger/text_header.h"
#include "fake_port.h"
#include "gui/chart_view.h"
#include "gui/error_report.h"
#include "gui/main_window.h"
#include "live_recorder.h"
#include "testing/charger_frames.h"
#include "testing/event_loop.h"
#include "testing/main_window_controls.h"

#include <QComboBox>
#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QTimer>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace brevant {
namespace {

using testing::bytesOf;
using testing::statusFrame;
using testing_support::FakePort;

// The window is built but not shown, which leaves each test free to prepare the port first.
class MainWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Caption and text are added together, so the same index in both lists belongs to one
        // report.
        DefaultErrorReport::setPresenter([this](const QString& caption, const QString& text) {
            captions.push_back(caption.toStdString());
            reports.push_back(text.toStdString());
        });
        parameters = defaultChargeParameters();
        window = std::make_unique<MainWindow>(port);
        liveRecorder = testing_support::attachLiveRecorder(*window, dialog, parameters);
    }
    // Taken out before the lists its lambda fills are destroyed with the fixture.
    void TearDown() override { DefaultErrorReport::setPresenter(nullptr); }

    // Frames skip the port, so they can be delivered whether or not Start was pressed.
    void deliverStart() { liveRecorder->onStartFrame(bytesOf("I03E8\r")); }
    void deliverStatus(const std::string& frame = statusFrame()) {
        liveRecorder->onStatusFrame(bytesOf(frame));
    }
    // The first series stands for the chart.
    int pointCount(ChartId chart) const {
        return window->recorder()->chart(chart).series[0].count();
    }

    // Destroyed last, after the window that was given a reference to it.
    FakePort port;
    ChargeParameters parameters;
    QDialog dialog;
    std::unique_ptr<ChargeRecorder> liveRecorder; // outlives the window
    std::unique_ptr<MainWindow> window;
    std::vector<std::string> reports;
    std::vector<std::string> captions;
};

TEST_F(MainWindowTest, StartsWithHiddenChartsTheFirstWarningAndTheInitialHeader) {
    window->show();
    EXPECT_EQ(window->windowTitle(), "Brevant");
    // The status line below the charts is all the window gained in height.
    EXPECT_EQ(window->size(), QSize(899, 649 + 22));
    // The status line begins where the charts end, 73 + 576 = 649.
    EXPECT_EQ(testing::controlsOf(*window).statusLine->geometry(), QRect(0, 649, 899, 22));
    EXPECT_TRUE(testing::controlsOf(*window).statusLine->isVisible());
    EXPECT_FALSE(testing::controlsOf(*window).currentChart->isVisible());
    EXPECT_FALSE(testing::controlsOf(*window).voltageChart->isVisible());
    EXPECT_TRUE(testing::controlsOf(*window).warningLabel->isVisible());
    EXPECT_EQ(testing::controlsOf(*window).warningLabel->text(),
              "Please choose Com# and press Start button");
    EXPECT_EQ(testing::controlsOf(*window).statusLabel->text(), "Wait data from charger");
    EXPECT_EQ(testing::controlsOf(*window).voltageLabel->text(), "Vb");
    EXPECT_EQ(testing::controlsOf(*window).currentLabel->text(), "I");
    EXPECT_EQ(testing::controlsOf(*window).thermistorLabel->text(), "Vt");
    // The charts have their places even while hidden. Side by side they fill the width: 449 + 450
    // = 899.
    EXPECT_EQ(testing::controlsOf(*window).currentChart->geometry(), QRect(0, 73, 449, 576));
    EXPECT_EQ(testing::controlsOf(*window).voltageChart->geometry(), QRect(449, 73, 450, 576));
}

TEST_F(MainWindowTest, FirstShowingListsOpenablePortsOnceAndSelectsTheFirst) {
    port.openable = {3, 5};
    window->show();
    ASSERT_EQ(testing::controlsOf(*window).portList->count(), 2);
    EXPECT_EQ(testing::controlsOf(*window).portList->itemText(0), "3");
    EXPECT_EQ(testing::controlsOf(*window).portList->itemText(1), "5");
    EXPECT_EQ(testing::controlsOf(*window).portList->currentText(), "3");
    EXPECT_EQ(port.probes, 1);

    // Returning from the settings dialog, hiding and showing again: the list
    // and the user's choice stay, nothing is probed again.
    testing::controlsOf(*window).portList->setCurrentIndex(1);
    // A different port is offered from here on, so a second probe would show up in the list as
    // well as in the count.
    port.openable = {7};
    // onSettings returns once the dialog is closed, so the rejection is queued first and runs in
    // the dialog's own event loop. Called after onSettings it would come too late.
    QTimer::singleShot(0, &dialog, &QDialog::reject);
    window->onSettings();
    window->hide();
    window->show();
    EXPECT_EQ(port.probes, 1);
    EXPECT_EQ(testing::controlsOf(*window).portList->count(), 2);
    EXPECT_EQ(testing::controlsOf(*window).portList->currentText(), "5");
}

TEST_F(MainWindowTest, APortTheUserMayNotOpenIsListedAndMarkedWithWhatToDo) {
    port.openable = {2, 5};
    port.problems[5] = "permission denied — add yourself to group dialout";
    window->show();
    ASSERT_EQ(testing::controlsOf(*window).portList->count(), 2);
    EXPECT_TRUE(testing::controlsOf(*window).portList->itemIcon(0).isNull());
    // A usable port has its path alone as the tooltip; for a port with a problem, the problem
    // follows on a second line.
    EXPECT_EQ(testing::controlsOf(*window).portList->itemData(0, Qt::ToolTipRole).toString(),
              "/dev/pts/2");
    EXPECT_EQ(testing::controlsOf(*window).portList->itemText(1), "5");
    EXPECT_FALSE(testing::controlsOf(*window).portList->itemIcon(1).isNull());
    EXPECT_EQ(testing::controlsOf(*window).portList->itemData(1, Qt::ToolTipRole).toString(),
              "/dev/pts/5\npermission denied — add yourself to group dialout");

    // Start goes ahead and shows what opening it says.
    testing::controlsOf(*window).portList->setCurrentIndex(1);
    // The mark is advice and does not block: the number still reaches the port.
    testing::controlsOf(*window).startButton->click();
    EXPECT_EQ(port.comNumber, 5);
}

TEST_F(MainWindowTest, StartWithAnEmptyListReportsTheConversionErrorAfterClosingThePort) {
    window->show();
    testing::controlsOf(*window).startButton->click();
    ASSERT_EQ(reports.size(), 1u);
    // With no port in the list the chosen text is empty, and turning it into a number fails.
    EXPECT_EQ(reports[0], "'' is not a valid integer value.");
    // The port is closed before the number is read, so the failure comes after "close" and before
    // any "set" or "open".
    EXPECT_EQ(port.calls, std::vector<std::string>{"close"});
    EXPECT_EQ(testing::controlsOf(*window).warningLabel->text(),
              "Please choose Com# and press Start button");
}

TEST_F(MainWindowTest, StartThatCannotOpenShowsThePortErrorAndKeepsTheWarning) {
    port.openable = {4};
    // The port is listed as usable but refuses when Start opens it, as one taken or unplugged in
    // the meantime would.
    port.openError = "ie_BadId - Specified comport doesn't exist";
    window->show();
    testing::controlsOf(*window).startButton->click();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], "ie_BadId - Specified comport doesn't exist.");
    // The report carries the default caption; its text is the port's error with a full stop added.
    EXPECT_EQ(captions[0], DefaultErrorReport::caption().toStdString());
    EXPECT_FALSE(port.isOpen);
    EXPECT_EQ(testing::controlsOf(*window).warningLabel->text(),
              "Please choose Com# and press Start button");
}

TEST_F(MainWindowTest, StartOpensTheChosenPortAndAsksForAChargerStart) {
    port.openable = {2, 9};
    window->show();
    testing::controlsOf(*window).portList->setCurrentIndex(1);
    testing::controlsOf(*window).startButton->click();
    EXPECT_TRUE(reports.empty());
    // The order matters: the old connection is closed before the number changes, and opening comes
    // last.
    EXPECT_EQ(port.calls, (std::vector<std::string>{"close", "set 9", "open"}));
    EXPECT_EQ(testing::controlsOf(*window).warningLabel->text(),
              "Wait for charger start. If charger started before running this utility - restart "
              "charger");
}

// The warning was laid out for a narrower font than the platform's; either of
// its texts must read whole, centred where it was placed (258, 383 wide).
TEST_F(MainWindowTest, TheWarningShowsEachOfItsTextsWholeAboutItsGivenCentre) {
    port.openable = {1};
    window->show();
    // Run once for each text, since Start replaces the first warning with a longer one.
    auto fitsAboutTheCentre = [&] {
        const QLabel* label = testing::controlsOf(*window).warningLabel;
        const int textWidth = QFontMetrics(label->font()).horizontalAdvance(label->text());
        EXPECT_LE(textWidth, label->contentsRect().width()) << label->text().toStdString();
        // Twice the centre is compared, which avoids halves: 2 * 258 + 383 = 899, a centre at
        // 449.5. A label widened to 501 would have to begin at 199, as 398 + 501 is 899 again.
        EXPECT_EQ(2 * label->x() + label->width(), 2 * 258 + 383) << "centre moved";
        EXPECT_EQ(label->geometry().top(), 312);
        EXPECT_GE(label->x(), 0);
        // right() is the last pixel inside, so it may reach 898 in a window 899 wide.
        EXPECT_LE(label->geometry().right(), window->width() - 1);
    };
    fitsAboutTheCentre();
    testing::controlsOf(*window).startButton->click();
    ASSERT_TRUE(
        testing::controlsOf(*window).warningLabel->text().startsWith("Wait for charger start."));
    fitsAboutTheCentre();
}

TEST_F(MainWindowTest, AStartFrameShowsTheChartsAndStatusFramesFillHeaderAndSeries) {
    port.openable = {1};
    window->show();
    testing::controlsOf(*window).startButton->click();
    // The start frame, not the Start button, is what brings up the charts and hides the warning.
    deliverStart();
    EXPECT_TRUE(testing::controlsOf(*window).currentChart->isVisible());
    EXPECT_TRUE(testing::controlsOf(*window).voltageChart->isVisible());
    EXPECT_FALSE(testing::controlsOf(*window).warningLabel->isVisible());
    deliverStatus();
    // Draws the labels at once, so the test need not wait for the timer.
    window->showHeader();
    EXPECT_EQ(testing::controlsOf(*window).statusLabel->text(), "Rapid/No Error");
    EXPECT_TRUE(testing::controlsOf(*window).currentLabel->text().startsWith("I="));
    EXPECT_TRUE(testing::controlsOf(*window).voltageLabel->text().startsWith("Vb="));
    EXPECT_TRUE(testing::controlsOf(*window).thermistorLabel->text().startsWith("Vt="));
    EXPECT_EQ(pointCount(ChartId::Current), 1);
    EXPECT_EQ(pointCount(ChartId::Voltage), 1);

    // Start while recording reopens the port and keeps the points.
    testing::controlsOf(*window).startButton->click();
    EXPECT_TRUE(testing::controlsOf(*window).currentChart->isVisible());
    EXPECT_FALSE(testing::controlsOf(*window).warningLabel->isVisible());
    deliverStatus();
    // No second start frame came, so the new point joins the first one instead of beginning a new
    // series.
    EXPECT_EQ(pointCount(ChartId::Current), 2);
}

// The labels are drawn by a timer that the first frame starts, not at every
// frame: when it runs they show the texts of the latest frame, exactly as a
// header that makes its texts at every frame has them.
TEST_F(MainWindowTest, TheHeaderTimerShowsTheLatestFramesTexts) {
    const std::vector<std::string> frames = {"I03E8\r", "\n20020004000100\r", "\n31040003000200\r"};
    TextHeader expected;
    std::int64_t nowMs = 0;
    // A second recorder, fed the same frames, supplies the texts to expect. Its clock stands still
    // at 0.
    ChargeRecorder reference{parameters, expected, [&] { return nowMs; }, "."};
    reference.onStartFrame(bytesOf(frames[0]));
    reference.onStatusFrame(bytesOf(frames[1]));
    // A copy, because the next frame overwrites the texts in expected.
    const TextHeader first = expected;
    reference.onStatusFrame(bytesOf(frames[2]));
    // The two status frames must give different texts, or labels still showing the earlier frame
    // would pass.
    ASSERT_NE(expected.current, first.current);
    ASSERT_NE(expected.voltage, first.voltage);
    ASSERT_NE(expected.thermistor, first.thermistor);

    window->show();
    liveRecorder->onStartFrame(bytesOf(frames[0]));
    deliverStatus(frames[1]);
    deliverStatus(frames[2]);
    // The labels change when the timer runs, so the event loop has to turn until the status
    // matches; the other labels are then read without a further wait.
    ASSERT_TRUE(testing::waitFor([&] {
        return testing::controlsOf(*window).statusLabel->text() ==
               QString::fromStdString(expected.status);
    })) << testing::controlsOf(*window).statusLabel->text().toStdString();
    EXPECT_EQ(testing::controlsOf(*window).currentLabel->text().toStdString(), expected.current);
    EXPECT_EQ(testing::controlsOf(*window).voltageLabel->text().toStdString(), expected.voltage);
    EXPECT_EQ(testing::controlsOf(*window).thermistorLabel->text().toStdString(),
              expected.thermistor);
}

TEST_F(MainWindowTest, FramesArrivingWhileTheSettingsDialogIsOpenUpdateTheWindow) {
    window->show();
    deliverStart();
    // Runs inside the dialog's event loop, so both frames arrive while it is open. Accepting the
    // dialog is what lets onSettings return.
    QTimer::singleShot(0, &dialog, [this] {
        deliverStatus();
        deliverStatus(statusFrame('3'));
        dialog.accept();
    });
    window->onSettings();
    window->showHeader();
    // The text comes from the second frame, the last to arrive.
    EXPECT_EQ(testing::controlsOf(*window).statusLabel->text(), "Charge completed/No Error");
    EXPECT_EQ(pointCount(ChartId::Current), 2);
    // A divider of 1 means nothing was thinned, so the two points are the two frames.
    EXPECT_EQ(window->recorder()->plotDivider(), 1);
}

TEST_F(MainWindowTest, ClosingWithThePortNeverOpenedEndsWithoutError) {
    window->show();
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(reports.empty());
    // Closing goes through both steps even though the port was never opened.
    EXPECT_EQ(port.calls, (std::vector<std::string>{"disable status", "close"}));
}

TEST_F(MainWindowTest, AFailedCloseKeepsTheWindowOpenAndClosingAgainRepeatsBothSteps) {
    port.openable = {1};
    window->show();
    testing::controlsOf(*window).startButton->click();
    // Forgets the calls Start made, so the list below holds those of closing alone.
    port.calls.clear();
    port.closeError = "File access denied";
    // close() returns false when the window refuses to go, here because the port could not be
    // closed.
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], "File access denied.");
    port.closeError.clear();
    EXPECT_TRUE(window->close());
    // The failed attempt is in the list too. The second one starts again from the first step and
    // does not resume at "close".
    EXPECT_EQ(port.calls,
              (std::vector<std::string>{"disable status", "close", "disable status", "close"}));
}

} // namespace
} // namespace brevant
