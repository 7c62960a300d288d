// The charger's adapter pulled out and plugged in again during a charge:
// the recording goes on as one, and the window says what it waits for
// without stopping anyone with a box.

#include "program_test_support.h"
#include "testing/event_loop.h"
#include "testing/fake_charger.h"
#include "testing/main_window_controls.h"
#include "testing/manual_time.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace brevant {
namespace {

using testing::chargeFrame;
using testing::FakeCharger;
using testing::waitFor;

// Unplugs and replugs a fake charger under a clock that the tests move by hand, and checks the
// title, the notice, the reports and the recording. Losing the device is noticed through the event
// loop, so the tests wait for it; the search for its return and the long-loss limit depend on the
// clock, so the tests advance it instead. The clock is handed to the environment in the
// constructor, before a test builds its program.
class ProgramReconnect : public testing_support::ProgramTest {
  protected:
    ProgramReconnect() { environment.time = &time; }

    // Time enough for the device to be looked for again.
    void pollOnce() {
        time.advance(std::chrono::milliseconds(SerialPort::kReconnectPollMilliseconds));
    }

    std::filesystem::path byId = root / "dev" / "serial" / "by-id";
    testing::ManualTime time;
};

TEST_F(ProgramReconnect, FiveUnplugsOfASecondEndWithOneContinuousRecording) {
    FakeCharger charger(byId / "usb-Charger_Board_0001-if00-port0");
    BrevantProgram program(environment);
    // Five absences of a second plus a poll each stay far below ten minutes, so the long-loss
    // notice cannot appear here.
    program.link().port().setLongLoss(std::chrono::minutes(10));
    MainWindow& window = program.mainWindow();
    window.show();
    ASSERT_EQ(testing::controlsOf(window).portList->currentText(), "1")
        << "the board is found and numbered";
    testing::controlsOf(window).startButton->click();
    ASSERT_TRUE(reports.empty()) << reports.front();

    // A reference into the recorder, so its count follows the frames as they come in. sendFrames()
    // relies on that, and a recording begun afresh after a replug would never reach the running
    // total in sent.
    const auto& currentSeries = window.recorder()->chart(ChartId::Current).series[0];
    int sent = 0;
    auto sendFrames = [&](int count) {
        for (int k = 0; k < count; ++k) {
            charger.send(chargeFrame(sent++));
        }
        return waitFor([&] { return currentSeries.count() == sent; });
    };
    charger.send("I03E8\r");
    ASSERT_TRUE(sendFrames(20));
    const double startOfCharge = currentSeries.xs()[0];

    for (int cycle = 0; cycle < 5; ++cycle) {
        SCOPED_TRACE(cycle);
        charger.unplug();
        ASSERT_TRUE(waitFor([&] { return window.windowTitle().contains("waiting for"); }));
        EXPECT_TRUE(window.windowTitle().contains(charger.stablePath().c_str()));
        // Away for a second, as a cable pulled and pushed back in.
        time.advance(std::chrono::seconds(1));
        EXPECT_TRUE(window.windowTitle().contains("waiting for"));
        charger.plugIn();
        pollOnce();
        ASSERT_EQ(window.windowTitle(), "Brevant");
        ASSERT_TRUE(sendFrames(20));
    }

    // Every frame sent is a point of the one charge, on one time axis.
    EXPECT_EQ(currentSeries.count(), 120);
    EXPECT_EQ(currentSeries.xs()[0], startOfCharge);
    for (int k = 1; k < currentSeries.count(); ++k) {
        ASSERT_GE(currentSeries.xs()[k], currentSeries.xs()[k - 1]) << k;
    }
    // Time passes only where the test advances it: one second away and one poll interval in each
    // cycle. With a poll of 500 ms this would be 5 * 1.5 = 7.5 seconds between the first and the
    // last point.
    EXPECT_EQ(currentSeries.xs()[119] - startOfCharge,
              5 * (1.0 + SerialPort::kReconnectPollMilliseconds / 1000.0))
        << "the time away included";
    EXPECT_TRUE(reports.empty()) << reports.front();
    EXPECT_EQ(window.findChildren<QMessageBox*>().size(), 0u);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(testing::controlsOf(window).statusLabel->text(), "Rapid/No Error");
}

// The loss is told by a notice that is visible but not modal, and by the status line. Neither goes
// through the reports, and the window can still be closed afterwards.
TEST_F(ProgramReconnect, ALongLossIsToldOnceWithoutABoxThatStopsAnything) {
    FakeCharger charger(byId / "usb-Charger_Board_0002-if00-port0");
    BrevantProgram program(environment);
    MainWindow& window = program.mainWindow();
    window.show();
    testing::controlsOf(window).startButton->click();
    charger.unplug();
    ASSERT_TRUE(waitFor([&] { return program.link().port().waiting(); }));
    // Stops one millisecond short of the limit, where there must be no notice yet. The next
    // millisecond reaches the limit and brings it up.
    time.advance(program.link().port().longLoss() - std::chrono::milliseconds(1));
    EXPECT_EQ(window.findChild<QMessageBox*>("deviceLossNotice"), nullptr);
    time.advance(std::chrono::milliseconds(1));
    auto* notice = window.findChild<QMessageBox*>("deviceLossNotice");
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_FALSE(notice->isModal());
    EXPECT_NE(notice->text().toStdString().find(charger.stablePath()), std::string::npos);
    EXPECT_TRUE(window.windowTitle().contains("waiting for"));
    EXPECT_EQ(testing::controlsOf(window).statusLine->rightText().toStdString(),
              "Waiting for " + charger.stablePath() + " to come back");

    charger.plugIn();
    pollOnce();
    ASSERT_EQ(window.windowTitle(), "Brevant");
    EXPECT_EQ(testing::controlsOf(window).statusLine->rightText().toStdString().find("Waiting"),
              std::string::npos);
    EXPECT_TRUE(reports.empty()) << reports.front();
    EXPECT_TRUE(window.close());
}

TEST_F(ProgramReconnect, StartWhileWaitingEndsTheWaiting) {
    FakeCharger charger(byId / "usb-Charger_Board_0003-if00-port0");
    BrevantProgram program(environment);
    MainWindow& window = program.mainWindow();
    window.show();
    testing::controlsOf(window).startButton->click();
    charger.unplug();
    ASSERT_TRUE(waitFor([&] { return window.windowTitle().contains("waiting for"); }));
    // This click ends the waiting and does not leave it running: the title is plain again, and the
    // absent device gives exactly one report.
    testing::controlsOf(window).startButton->click();
    EXPECT_EQ(window.windowTitle(), "Brevant");
    EXPECT_FALSE(program.link().port().waiting());
    EXPECT_EQ(reports, std::vector<std::string>{"ie_BadId - Specified comport doesn't exist."});
}

TEST_F(ProgramReconnect, AProgramEndedWhileItsDeviceIsAwayEndsCleanly) {
    FakeCharger charger(byId / "usb-Charger_Board_0004-if00-port0");
    {
        // The inner block destroys the program while the port is still waiting, and the reports
        // are read only after that, so anything said during shutdown would be caught.
        BrevantProgram program(environment);
        MainWindow& window = program.mainWindow();
        window.show();
        testing::controlsOf(window).startButton->click();
        charger.unplug();
        ASSERT_TRUE(waitFor([&] { return program.link().port().waiting(); }));
        // Destroyed without the window closing first: the link's last word
        // comes after the window has gone.
    }
    EXPECT_TRUE(reports.empty()) << reports.front();
}

} // namespace
} // namespace brevant
