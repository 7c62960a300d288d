/*
 * Checks how a serial device is opened: the line settings it ends up with, when the open is
 * refused, and the text each refusal carries. The opens run against a fake charger's
 * pseudo-terminal or plain files, so no hardware is needed. Refusals are compared as texts through
 * openError, while openErrorText is also called directly with error codes that are hard to
 * provoke.
 */
#include "common/errors.h"
#include "seriallink/serial_device.h"
#include "testing/fake_charger.h"
#include "testing/temp_folder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>

namespace brevant {
namespace {

using testing::FakeCharger;
using testing::TempFolder;
using testing::writeFile;

// Turns the outcome of an open into a text to compare. Only EPortError is caught, so an exception
// of another type escapes and fails the calling test.
std::string openError(const std::string& path) {
    try {
        SerialDevice::open(path);
    } catch (const EPortError& e) {
        return e.message();
    }
    return "opened";
}

TEST(SerialDeviceOpen, MissingDevicesAreBadIds) {
    TempFolder dir;
    writeFile(dir / "file", "");
    EXPECT_EQ(openError((dir / "ttyUSB9").string()), kBadIdText);
    EXPECT_EQ(openError((dir / "file" / "ttyUSB0").string()), kBadIdText); // ENOTDIR
}

TEST(SerialDeviceOpen, SetsRawLineAt115200WithoutFlowControl) {
    FakeCharger charger;
    SerialDevice device = SerialDevice::open(charger.devicePath());
    termios tio{};
    ASSERT_EQ(::tcgetattr(device.fd(), &tio), 0);
    EXPECT_EQ(::cfgetispeed(&tio), B115200);
    EXPECT_EQ(::cfgetospeed(&tio), B115200);
    // CSIZE covers several bits, so the whole field is masked out and compared; testing for the
    // CS8 bits alone would not state the rule as exactly.
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP | INPCK), 0u);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
    EXPECT_EQ(tio.c_cc[VMIN], 1);
    EXPECT_EQ(tio.c_cc[VTIME], 0);
    // Two different flag sets: O_NONBLOCK belongs to the open file and keeps a read from stalling
    // the caller, while FD_CLOEXEC belongs to the descriptor and keeps programs started later from
    // inheriting the line.
    EXPECT_NE(::fcntl(device.fd(), F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(::fcntl(device.fd(), F_GETFD) & FD_CLOEXEC, 0);
}

TEST(SerialDeviceOpen, ASecondOpenIsRefusedAlsoForRoot) {
    FakeCharger charger;
    SerialDevice first = SerialDevice::open(charger.devicePath());
    EXPECT_EQ(openError(charger.devicePath()), kAlreadyOpenText);
    // The first device has to be closed explicitly, since it stays in scope while the next line
    // expects the open to succeed.
    first.close();
    EXPECT_NO_THROW(SerialDevice::open(charger.devicePath()));
}

TEST(SerialDeviceOpen, AnotherProgramHoldingTheLockRefusesTheOpen) {
    FakeCharger charger;
    const int other = ::open(charger.devicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(other, 0);
    // A flock lock belongs to the open file, not to the process, so a second open in this same
    // process conflicts with it just as another program's would.
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(openError(charger.devicePath()), kAlreadyOpenText);
    ::close(other);
    EXPECT_NO_THROW(SerialDevice::open(charger.devicePath()));
}

TEST(SerialDeviceOpen, AnotherProgramHoldingItExclusivelyWithoutLockRefusesTheOpen) {
    // Root may open past TIOCEXCL; the open must still leave such a device
    // alone rather than change its line settings.
    FakeCharger charger;
    const int other = ::open(charger.devicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(other, 0);
    // No flock is taken here, so the refusal can only come from the exclusive mode.
    ASSERT_EQ(::ioctl(other, TIOCEXCL), 0);
    EXPECT_EQ(openError(charger.devicePath()), kAlreadyOpenText);
    ::ioctl(other, TIOCNXCL);
    ::close(other);
}

TEST(SerialDeviceOpen, AFileThatIsNoTerminalNamesTheSystemError) {
    TempFolder dir;
    writeFile(dir / "plain", "");
    const std::string path = (dir / "plain").string();
    // A plain file can be opened like any other; the failure comes from a terminal request on it,
    // which gives ENOTTY.
    EXPECT_EQ(openError(path), path + ": " + std::strerror(ENOTTY));
}

struct ErrorCase {
    int error;
    const char* expected; // nullptr: the path and the system's text
};

class OpenErrorText : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(OpenErrorText, NamesTheCause) {
    const std::string path = "/dev/ttyUSB7";
    const ErrorCase c = GetParam();
    const std::string text = openErrorText(c.error, path);
    if (c.expected != nullptr) {
        EXPECT_EQ(text, c.expected);
    } else {
        EXPECT_EQ(text, path + ": " + std::strerror(c.error));
    }
}

// A busy device shows up in two ways that must read the same: EBUSY from opening a terminal in
// exclusive mode, and EWOULDBLOCK from a non-blocking flock on a locked one.
INSTANTIATE_TEST_SUITE_P(Errors, OpenErrorText,
                         ::testing::Values(ErrorCase{ENOENT, kBadIdText},
                                           ErrorCase{ENOTDIR, kBadIdText},
                                           ErrorCase{EBUSY, kAlreadyOpenText},
                                           ErrorCase{EWOULDBLOCK, kAlreadyOpenText},
                                           ErrorCase{EIO, nullptr}, ErrorCase{EINVAL, nullptr}));

TEST(OpenErrorTextForPermission, NamesTheDeviceAndTheGroupThatOwnsIt) {
    TempFolder dir;
    writeFile(dir / "ttyUSB0", "");
    const std::string path = (dir / "ttyUSB0").string();
    // The file just written normally gets the process's effective group, so that is the name to
    // expect. getgrgid returns null for a group id without an entry, hence the check before
    // gr_name is used.
    const group* owner = ::getgrgid(::getegid());
    ASSERT_NE(owner, nullptr);
    for (int error : {EACCES, EPERM}) {
        const std::string text = openErrorText(error, path);
        // Only the path and the quoted group name are looked for, which leaves the rest of the
        // wording free to change.
        EXPECT_NE(text.find(path), std::string::npos) << text;
        EXPECT_NE(text.find(std::string("\"") + owner->gr_name + "\""), std::string::npos) << text;
    }
}

} // namespace
} // namespace brevant
