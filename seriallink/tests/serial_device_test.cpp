/*
 * Checks that opening a terminal device gives a raw, non-blocking line at 115200, or else an
 * EPortError whose text tells the cause. The tests of competing holders open a FakeCharger's
 * terminal while another descriptor has it, and the refusal cases put other kinds of file at the
 * port's path. openError turns an outcome into a string, so that an unexpected success fails a
 * comparison just as a wrong message does. openErrorText is also checked on its own with errno
 * values, which needs no device in the matching state.
 */
#include "common/errors.h"
#include "seriallink/serial_device.h"
#include "testing/fake_charger.h"
#include "testing/run_in_child.h"
#include "testing/temp_folder.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>

namespace brevant {
namespace {

using testing::FakeCharger;
using testing::TempFolder;
using testing::writeFile;

// The opened device is a temporary that ends with its statement, so a successful try leaves
// nothing held for the next one. Only EPortError becomes text; another exception type escapes and
// fails the test.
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
    // A regular file used as a folder in the second path makes the lookup fail with ENOTDIR, where
    // the first path fails with ENOENT. Both must read as the same bad id.
    writeFile(dir / "file", "");
    EXPECT_EQ(openError((dir / "ttyUSB9").string()), kBadIdText);
    EXPECT_EQ(openError((dir / "file" / "ttyUSB0").string()), kBadIdText); // ENOTDIR
}

TEST(SerialDeviceOpen, SetsRawLineAt115200WithoutFlowControl) {
    FakeCharger charger;
    SerialDevice device = SerialDevice::open(charger.devicePath());
    termios tio{};
    // An assertion, since the checks below would otherwise compare a zeroed struct.
    ASSERT_EQ(::tcgetattr(device.fd(), &tio), 0);
    EXPECT_EQ(::cfgetispeed(&tio), B115200);
    EXPECT_EQ(::cfgetospeed(&tio), B115200);
    // CSIZE is a mask over several bits, so the field is compared with CS8 as a whole; a test for
    // non-zero would also accept CS6 or CS7.
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    // Both bits must be set, which is why the masked value is compared with the pair. CLOCAL makes
    // the line ignore modem control signals, and CREAD enables the receiver.
    EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    // Each of these input flags would change or swallow bytes: ICRNL turns a carriage return into
    // a newline, and IXON takes the XON and XOFF characters out of the stream.
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP | INPCK), 0u);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
    EXPECT_EQ(tio.c_cc[VMIN], 1);
    EXPECT_EQ(tio.c_cc[VTIME], 0);
    EXPECT_NE(::fcntl(device.fd(), F_GETFL) & O_NONBLOCK, 0);
    // Without close-on-exec, a program started by this process would inherit the descriptor and
    // keep the device open after close().
    EXPECT_NE(::fcntl(device.fd(), F_GETFD) & FD_CLOEXEC, 0);
}

TEST(SerialDeviceOpen, ASecondOpenIsRefusedAlsoForRoot) {
    FakeCharger charger;
    SerialDevice first = SerialDevice::open(charger.devicePath());
    // The text matters as much as the refusal: the device exists, so a bad id here would mislead
    // the user.
    EXPECT_EQ(openError(charger.devicePath()), kAlreadyOpenText);
    // The object lives on after close(), so the open that follows shows that close() itself gives
    // the device up, not the destructor.
    first.close();
    EXPECT_NO_THROW(SerialDevice::open(charger.devicePath()));
}

TEST(SerialDeviceOpen, AnotherProgramHoldingTheLockRefusesTheOpen) {
    FakeCharger charger;
    const int other = ::open(charger.devicePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(other, 0);
    // A flock belongs to the open file description, not to the process. The descriptor opened here
    // therefore conflicts with a later open in the same process, just as one in another program
    // would.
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
    // No flock is taken here, so the exclusive mode is the only sign that the terminal is in use.
    ASSERT_EQ(::ioctl(other, TIOCEXCL), 0);
    EXPECT_EQ(openError(charger.devicePath()), kAlreadyOpenText);
    ::ioctl(other, TIOCNXCL);
    ::close(other);
}

// What a port's path may lead to instead of a terminal, in a folder that
// others can write.
enum class Target { Fifo, LinkToAFifo, RegularFile, Folder, DanglingLink, NullDevice };

struct TargetCase {
    const char* what;
    Target target;
    // True just for the dangling link: the lookup ends at a name that does not exist, as it does
    // for an unplugged device.
    bool namesNothing; // kBadIdText rather than "not a serial device"
};

// GoogleTest finds this by argument lookup and prints the case's words in its output; without it,
// a failure would show the struct as raw bytes.
void PrintTo(const TargetCase& c, std::ostream* os) {
    *os << c.what;
}

class SerialDeviceOpenOfNoTerminal : public ::testing::TestWithParam<TargetCase> {};

TEST_P(SerialDeviceOpenOfNoTerminal, IsRefusedAtOnceWithAClearText) {
    TempFolder dir;
    const TargetCase& c = GetParam();
    // Most cases create something under this port-like name; the null device replaces the path
    // instead.
    std::filesystem::path path = dir / "ttyUSB0";
    switch (c.target) {
    case Target::Fifo:
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        break;
    case Target::LinkToAFifo:
        ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
        std::filesystem::create_symlink(dir / "fifo", path);
        break;
    case Target::RegularFile:
        writeFile(path, "a file of someone's");
        break;
    case Target::Folder:
        std::filesystem::create_directory(path);
        break;
    case Target::DanglingLink:
        std::filesystem::create_symlink(dir / "unplugged", path);
        break;
    case Target::NullDevice:
        // A character device, but no terminal.
        path = "/dev/null";
        break;
    }
    // The text carries the path as it was passed in, so the case of a link to a FIFO expects the
    // link's name and not the FIFO's.
    const std::string expected =
        c.namesNothing ? std::string(kBadIdText) : path.string() + ": not a serial device";
    // An open that waits (a FIFO without O_NONBLOCK) ends at the time limit
    // as a failure instead of hanging the suite.
    const testing::ChildResult child = testing::runInChild(
        [&] { EXPECT_EQ(openError(path.string()), expected); }, std::chrono::seconds(10));
    // The comparison runs in the child process, so a mismatch there, like a run past the time
    // limit, reaches this test through the child's result.
    EXPECT_TRUE(child.succeeded()) << child;
    // A refused open must not have truncated or written to what it found.
    if (c.target == Target::RegularFile) {
        EXPECT_EQ(testing::readFile(path), "a file of someone's");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SerialDeviceOpenOfNoTerminal,
    ::testing::Values(TargetCase{"a FIFO", Target::Fifo, false},
                      TargetCase{"a by-id style link to a FIFO", Target::LinkToAFifo, false},
                      TargetCase{"a regular file", Target::RegularFile, false},
                      TargetCase{"a folder", Target::Folder, false},
                      TargetCase{"a dangling link", Target::DanglingLink, true},
                      TargetCase{"/dev/null", Target::NullDevice, false}));

struct ErrorCase {
    int error;
    const char* expected; // nullptr: the path and the system's text
};

class OpenErrorText : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(OpenErrorText, NamesTheCause) {
    // Nothing has to exist at this path: for the errors listed below, the text depends on the
    // error number and the path string alone.
    const std::string path = "/dev/ttyUSB7";
    const ErrorCase c = GetParam();
    const std::string text = openErrorText(c.error, path);
    if (c.expected != nullptr) {
        EXPECT_EQ(text, c.expected);
    } else {
        EXPECT_EQ(text, path + ": " + std::strerror(c.error));
    }
}

// ENOENT and ENOTDIR both mean that the path names nothing. EBUSY is what open gives on a terminal
// in exclusive mode, and EWOULDBLOCK is what a non-blocking flock gives when another holds the
// lock. The last two stand for errors without a text of their own, which fall back to strerror.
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
    // The file was just created by this process, so its group is expected to be the effective one.
    // A group without a name in the group database stops the test at the assertion, as there would
    // be no name to search for.
    const group* owner = ::getgrgid(::getegid());
    ASSERT_NE(owner, nullptr);
    for (int error : {EACCES, EPERM}) {
        const std::string text = openErrorText(error, path);
        EXPECT_NE(text.find(path), std::string::npos) << text;
        EXPECT_NE(text.find(std::string("\"") + owner->gr_name + "\""), std::string::npos) << text;
    }
}

} // namespace
} // namespace brevant
