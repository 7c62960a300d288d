// The charger's device pulled out in the middle of a stream, again and
// again: one report each time, nothing left running, and Start brings the
// recording back on the device that replaces it.

#include "program_test_support.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <ctime>

namespace brevant {
namespace {

using testing_support::StreamingCharger;
using testing_support::waitFor;

int threadsOfThisProcess() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/task")) {
        ++count;
    }
    return count;
}

double processCpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// StatusFrames of one connection: its own state code, so the header shows
// which connection the last handled frame came from.
constexpr const char* kStates[] = {"Charger Initialization", "Activation", "Rapid",
                                   "Charge completed"};
std::string statusFrameInState(int state) {
    return "\n" + std::to_string(state) + "0020004000100\r";
}

class ProgramUnplug : public testing_support::ProgramTest {};

TEST_F(ProgramUnplug,
       ADeviceUnpluggedMidStreamAHundredTimesIsReportedOnceEachTimeAndStartWorksAgain) {
    constexpr int kPort = 3;
    BrevantProgram program(environment);
    // The list is made once, at the first showing; the number stays and
    // each new device is pinned to it.
    auto first = std::make_unique<StreamingCharger>("I03E8\r", statusFrameInState(0));
    program.link().ports().pin(kPort, first->path());
    MainWindow& window = program.mainWindow();
    window.show();
    ASSERT_EQ(window.portList->currentText(), QString::number(kPort));
    // Counted once the first connection is gone: helpers that start with
    // the first thread (ThreadSanitizer's, Qt's) are there by then.
    int threadsAfterFirst = 0;

    std::vector<std::string> expectedReports;
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const int state = round % 4;
        auto charger = round == 0
                           ? std::move(first)
                           : std::make_unique<StreamingCharger>("", statusFrameInState(state));
        program.link().ports().pin(kPort, charger->path());

        window.startButton->click();
        ASSERT_EQ(reports, expectedReports) << "Start failed";
        ASSERT_TRUE(program.link().port().isOpen());
        charger->start();
        const QString status = QString(kStates[state]) + "/No Error";
        ASSERT_TRUE(waitFor([&] { return window.statusLabel->text() == status; }))
            << "no frame of this connection was handled: "
            << window.statusLabel->text().toStdString();

        charger->unplugNow();
        if (round % 2 == 1) {
            // The GUI thread busy elsewhere: the loss meets a frame that
            // waits for it.
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
        }
        expectedReports.push_back("Device " + charger->path() + " disconnected.");
        ASSERT_TRUE(waitFor([&] {
            return reports.size() >= expectedReports.size() &&
                   !program.link().port().isOpen();
        })) << "the lost device was not noticed";
        // Nothing else comes of the lost device: no second report while
        // the next device is being set up.
        waitFor([] { return false; }, 20);
        ASSERT_EQ(reports, expectedReports);
        if (round == 0) {
            waitFor([] { return false; }, 100);
            threadsAfterFirst = threadsOfThisProcess();
        }
    }

    // No reception thread is left behind, and none spins: with the GUI
    // thread asleep, the process uses next to no processor time.
    EXPECT_TRUE(waitFor([&] { return threadsOfThisProcess() <= threadsAfterFirst; }))
        << threadsOfThisProcess() << " threads against " << threadsAfterFirst
        << " after the first connection";
    const double cpuBefore = processCpuSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_LT(processCpuSeconds() - cpuBefore, 0.25) << "something runs while nothing should";

    // The window still closes cleanly, with its port already closed.
    EXPECT_TRUE(window.close());
    EXPECT_EQ(reports, expectedReports);
}

} // namespace
} // namespace brevant
