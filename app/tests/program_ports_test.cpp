// The program's port list at start-up: found without opening any device,
// and usable even when the settings file is not.

#include "program_test_support.h"
#include "testing/fake_charger.h"
#include "testing/main_window_controls.h"

#include <QComboBox>
#include <QPushButton>
#include <climits>
#include <fcntl.h>
#include <sys/inotify.h>
#include <termios.h>
#include <unistd.h>

namespace brevant {
namespace {

using testing::FakeCharger;

// Checks the port list as the program starts, with a pseudo-terminal as the device. One test
// watches the device node from outside to show that listing a port neither opens it nor changes
// its line settings. The other starts on a settings file that cannot be parsed and follows the
// single report, the list and the Start button through to closing.
class ProgramPorts : public testing_support::ProgramTest {};

TEST_F(ProgramPorts, StartUpOpensNoDeviceAndLeavesAnotherDescriptorsLineAlone) {
    // A terminal program's line on the device: 9600 baud, line mode.
    FakeCharger charger;
    const int terminal = ::open(charger.devicePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(terminal, 0);
    termios line{};
    ASSERT_EQ(::tcgetattr(terminal, &line), 0);
    line.c_lflag |= ICANON;
    ::cfsetispeed(&line, B9600);
    ::cfsetospeed(&line, B9600);
    ASSERT_EQ(::tcsetattr(terminal, TCSANOW, &line), 0);
    // The watch is added after the test's own open, so any event it sees comes from a later one.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, charger.devicePath().c_str(), IN_OPEN), 0);

    {
        // The program lives only in this block, so its shutdown is covered by the checks that
        // follow as well.
        BrevantProgram program(environment);
        program.link().ports().pin(1, charger.devicePath());
        program.mainWindow().show();
        // Listed: this process's own descriptors are not another program's.
        EXPECT_EQ(testing::controlsOf(program.mainWindow()).portList->count(), 1);
    }

    termios after{};
    ASSERT_EQ(::tcgetattr(terminal, &after), 0);
    EXPECT_EQ(::cfgetispeed(&after), B9600);
    EXPECT_EQ(::cfgetospeed(&after), B9600);
    EXPECT_NE(after.c_lflag & ICANON, 0u);
    alignas(inotify_event) char events[8 * (sizeof(inotify_event) + NAME_MAX + 1)];
    // On this non-blocking descriptor, read() gives -1 when no event is queued; a single open
    // would return its bytes instead.
    EXPECT_EQ(::read(watch, events, sizeof events), -1) << "the device was opened";
    ::close(watch);
    ::close(terminal);
    EXPECT_TRUE(reports.empty()) << reports.front();
}

TEST_F(ProgramPorts, AnUnusableSettingsFileGivesOneReportAndAUsablePortList) {
    const std::string unusable = "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\n";
    // The last section name has no closing bracket.
    folder.writeSettings(unusable);
    FakeCharger charger(root / "dev" / "serial" / "by-id" / "usb-Charger_Board_0001-if00-port0");
    {
        BrevantProgram program(environment);
        MainWindow& window = program.mainWindow();
        window.show();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_NE(reports[0].find("The settings file cannot be used"), std::string::npos)
            << reports[0];
        EXPECT_NE(reports[0].find("Port numbers"), std::string::npos) << reports[0];

        ASSERT_EQ(testing::controlsOf(window).portList->count(), 1);
        EXPECT_EQ(testing::controlsOf(window).portList->currentText(), "1");
        testing::controlsOf(window).startButton->click();
        EXPECT_EQ(reports.size(), 1u) << reports.back();
        EXPECT_TRUE(window.close());
    }
    // Closing the window must not write settings over the text that could not be read.
    EXPECT_EQ(folder.readSettings(), unusable) << "left for the user to repair";
    EXPECT_EQ(reports.size(), 1u) << reports.back();
}

} // namespace
} // namespace brevant
