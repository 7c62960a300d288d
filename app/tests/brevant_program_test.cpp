// The program as a whole, against a pseudo-terminal standing in for the
// charger's serial device: ports, Start, frames, the trace, shutdown order.

#include "charger/decoded_status_frame.h"
#include "gui/chart_view.h"
#include "program_test_support.h"
#include "testing/event_loop.h"
#include "testing/fake_charger.h"
#include "testing/main_window_controls.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/file.h>
#include <vector>

namespace brevant {
namespace {

using testing::FakeCharger;
using testing::waitFor;

// Builds a BrevantProgram in the fixture's environment and works it through its window: a
// FakeCharger's device path is pinned to a port number, the window is shown, Start is clicked and
// bytes go down the line. Their effects arrive later, so waitFor polls for them. The pins come
// before show(), since the port list is checked right after it. Error box texts collect in the
// fixture's reports, so an empty reports means no box came up.
class Program : public testing_support::ProgramTest {};

TEST_F(Program, CreatesTheMainWindowThenTheSettingsDialogAndDestroysThemInReverse) {
    // Declared outside the block, because the two destroy steps are still pushed while the block
    // closes.
    std::vector<std::string> order;
    {
        BrevantProgram program(environment,
                               [&](const std::string& step) { order.push_back(step); });
        EXPECT_EQ(program.settingsDialog().parameters().ADCmax, 2047) << "loaded at creation";
        EXPECT_FALSE(program.settingsDialog().isVisible());
    }
    EXPECT_EQ(order,
              (std::vector<std::string>{"create the main window", "create the settings dialog",
                                        "destroy the settings dialog", "destroy the main window"}));
    EXPECT_TRUE(reports.empty());
}

// The window, its log, the desktop's watcher and the status line read one
// decode of each StatusFrame.
TEST_F(Program, DecodesEachStatusFrameOnce) {
    FakeCharger charger;
    BrevantProgram program(environment);
    MainWindow& window = testing_support::startedOn(program, charger);
    // The counter runs on across the thread, so only the difference counts. Two readers decoding
    // on their own would make it 80 for these 40 frames.
    const std::uint64_t before = statusFramesDecodedOnThisThread();
    charger.send("I03E8\r");
    for (int k = 0; k < 40; ++k) {
        charger.send(testing::chargeFrame(k));
    }
    ASSERT_TRUE(waitFor([&] { return program.chargeLogger()->rowsTaken() == 40; }));
    EXPECT_EQ(window.recorder()->chart(ChartId::Current).series[0].count(), 40);
    EXPECT_EQ(statusFramesDecodedOnThisThread() - before, 40U);
    EXPECT_TRUE(window.close());
}

TEST_F(Program, PlotsAChargeFromAPinnedDeviceAndWritesTheTraceAtClose) {
    FakeCharger charger;
    BrevantProgram program(environment);
    program.link().ports().pin(3, charger.devicePath());
    // Pinning alone does not offer a port: with 3 present and 5 absent the list must hold one
    // entry.
    program.link().ports().pin(5, (root / "dev" / "ttyUSB9").string()); // not present
    MainWindow& window = program.mainWindow();
    window.show();
    ASSERT_EQ(testing::controlsOf(window).portList->count(), 1);
    EXPECT_EQ(testing::controlsOf(window).portList->currentText(), "3");

    testing::controlsOf(window).startButton->click();
    ASSERT_TRUE(reports.empty()) << reports.front();
    charger.send("I03E8\r");
    // The leading digits are the state and the error: 2 shows as Rapid, 0 as No Error.
    charger.send("\n20020004000100\r");
    ASSERT_TRUE(waitFor([&] {
        return testing::controlsOf(window).statusLabel->text() == "Rapid/No Error";
    })) << testing::controlsOf(window).statusLabel->text().toStdString();
    EXPECT_TRUE(testing::controlsOf(window).currentChart->isVisible());
    EXPECT_EQ(window.recorder()->chart(ChartId::Voltage).series[0].count(), 1);

    EXPECT_TRUE(window.close());
    const auto trace = root / "trace" / "APRO.TRC";
    ASSERT_TRUE(std::filesystem::exists(trace));
    std::ifstream in(trace, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // 0x49 is the 'I' that opens the StartFrame. The file is read as binary so that the CR LF
    // before it is compared as written.
    EXPECT_EQ(text.substr(0, 15), "Receive: \r\n[49]");
    EXPECT_TRUE(reports.empty());
}

TEST_F(Program, StartOnADeviceHeldByAnotherProgramShowsTheOpenError) {
    FakeCharger charger;
    BrevantProgram program(environment);
    program.link().ports().pin(2, charger.devicePath());
    program.mainWindow().show();
    ASSERT_EQ(testing::controlsOf(program.mainWindow()).portList->count(), 1);

    // A flock belongs to the open file description, not to the process, so this second descriptor
    // can play the other program. It stays locked until after the click, which must raise the box
    // before it returns.
    const int other = ::open(charger.devicePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    testing::controlsOf(program.mainWindow()).startButton->click();
    ::close(other);
    EXPECT_EQ(reports, std::vector<std::string>{"ie_Open - device already open."});
}

TEST_F(Program, StartOnADeviceThatWentAwayShowsThatItDoesNotExist) {
    // Reached by a name of the test's own, which goes with it: a freed
    // terminal's number is soon another test's.
    auto charger = std::make_unique<FakeCharger>(root / "charger7");
    BrevantProgram program(environment);
    program.link().ports().pin(7, charger->stablePath());
    program.mainWindow().show();
    ASSERT_EQ(testing::controlsOf(program.mainWindow()).portList->currentText(), "7");
    // The device has to exist at show() to be listed as 7, and be gone before Start is clicked.
    charger.reset();
    testing::controlsOf(program.mainWindow()).startButton->click();
    EXPECT_EQ(reports, std::vector<std::string>{"ie_BadId - Specified comport doesn't exist."});
}

} // namespace
} // namespace brevant
