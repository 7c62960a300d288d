// The charger's device pulled out in the middle of a stream, again and
// again: one report each time, nothing left running, and Start brings the
// recording back on the device that replaces it. A stress test: its count
// is kUnplugs of testing/stress_rounds.h. (How much processor time the idle
// program takes after an unplug, scripts/bench-e2e reports.)

#include "gui/chart_view.h"
#include "program_test_support.h"
#include "testing/charger_frames.h"
#include "testing/event_loop.h"
#include "testing/fake_charger.h"
#include "testing/frame_stream.h"
#include "testing/main_window_controls.h"
#include "testing/stress_rounds.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace brevant {
namespace {

using testing::FakeCharger;
using testing::FrameStream;
using testing::waitFor;

// Qt's global thread pool is left out: its painting keeps up to a thread a
// core, each ending after 30 s idle, whatever the connections do.
int threadsOfThisProcess() {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name != "Thread (pooled)") {
            ++count;
        }
    }
    return count;
}

// StatusFrames of one connection: its own state code, so the header shows
// which connection the last handled frame came from.
constexpr const char* kStates[] = {"Charger Initialization", "Activation", "Rapid",
                                   "Charge completed"};

// A frame every millisecond: each read finds a batch of them.
constexpr std::chrono::microseconds kFramePause{1000};

// Keeps the GUI thread from serving events, and so from reading the line,
// until the charger has sent a few more frames that wait in it.
void holdTheGuiThreadWhileFramesQueue(const FrameStream& stream) {
    QCoreApplication::processEvents();
    const int sent = stream.framesSent();
    while (stream.framesSent() < sent + 20 && !stream.metFullQueue()) {
        std::this_thread::yield();
    }
}

class ProgramUnplug : public testing_support::ProgramTest {};

TEST_F(ProgramUnplug,
       ADeviceUnpluggedMidStreamAHundredTimesIsReportedOnceEachTimeAndStartWorksAgain) {
    constexpr int kPort = 3;
    const int rounds = testing::stressRounds(testing::kUnplugs);
    BrevantProgram program(environment);
    const SerialPort& port = program.link().port();
    // The list is made once, at the first showing; the number stays and
    // each new device is pinned to it.
    auto charger = std::make_unique<FakeCharger>();
    program.link().ports().pin(kPort, charger->devicePath());
    MainWindow& window = program.mainWindow();
    window.show();
    ASSERT_EQ(testing::controlsOf(window).portList->currentText(), QString::number(kPort));
    // Counted once the first connection is gone: helpers that start with
    // the first thread (ThreadSanitizer's, Qt's) are there by then.
    int threadsAfterFirst = 0;

    std::vector<std::string> expectedReports;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const int state = round % 4;
        if (round > 0) {
            charger = std::make_unique<FakeCharger>();
            program.link().ports().pin(kPort, charger->devicePath());
        }

        testing::controlsOf(window).startButton->click();
        ASSERT_EQ(reports, expectedReports) << "Start failed";
        ASSERT_TRUE(port.isOpen());
        if (round == 0) {
            // On its own: a StartFrame in the batch of a StatusFrame would
            // be dropped with it.
            charger->send("I03E8\r");
            ASSERT_TRUE(
                waitFor([&] { return testing::controlsOf(window).currentChart->isVisible(); }));
        }
        FrameStream stream(
            *charger, [state](int) { return testing::statusFrame(testing::hexDigit(state)); },
            kFramePause);
        const QString status = QString(kStates[state]) + "/No Error";
        ASSERT_TRUE(waitFor([&] {
            return testing::controlsOf(window).statusLabel->text() == status;
        })) << "no frame of this connection was handled: "
            << testing::controlsOf(window).statusLabel->text().toStdString();

        if (round % 2 == 1) {
            // The GUI thread busy elsewhere: the loss meets frames not yet
            // read.
            holdTheGuiThreadWhileFramesQueue(stream);
        }
        stream.unplugMidStream();
        expectedReports.push_back("Device " + charger->devicePath() + " disconnected.");
        ASSERT_TRUE(waitFor([&] {
            return reports.size() >= expectedReports.size() && !port.isOpen();
        })) << "the lost device was not noticed: the port is "
            << (port.isOpen() ? "open" : "closed") << (port.waiting() ? " and waiting" : "") << ", "
            << reports.size() << " reports of " << expectedReports.size()
            << " (the last: " << (reports.empty() ? std::string("none") : reports.back()) << "), "
            << port.bytesReceived() << " bytes received, " << stream.framesSent() << " frames sent"
            << (stream.metFullQueue() ? ", the queue met full" : "") << ", " << port.watchState();
        // The lost connection stopped watching its device at the close:
        // once what was posted by then has been served, nothing else can
        // come of it.
        ASSERT_TRUE(testing::servePostedEvents());
        ASSERT_EQ(reports, expectedReports);
        if (round == 0) {
            threadsAfterFirst = threadsOfThisProcess();
        }
    }

    // No connection leaves a thread behind.
    EXPECT_TRUE(waitFor([&] { return threadsOfThisProcess() <= threadsAfterFirst; }))
        << threadsOfThisProcess() << " threads against " << threadsAfterFirst
        << " after the first connection";

    // The window still closes cleanly, with its port already closed.
    EXPECT_TRUE(window.close());
    EXPECT_EQ(reports, expectedReports);
}

} // namespace
} // namespace brevant
