// The lock files' names and contents, as the serial programs write them.

#include "lock_file_text.h"
#include "seriallink/device_lock.h"

#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace brevant {
namespace {

using lock_testing::binaryPid;
using lock_testing::pidLine;

struct NameCase {
    const char* device;
    const char* lockName;
};

class LockFileName : public ::testing::TestWithParam<NameCase> {};

// The name comes from the path's text alone; none of the devices in the cases has to exist.
TEST_P(LockFileName, FollowsTheSerialProgramsConvention) {
    EXPECT_EQ(lockFileName(GetParam().device), GetParam().lockName);
}

// Only the last part of the path counts, except under pts, where the folder is kept. The path is
// tidied first: /dev/./pts/../ttyACM0 becomes /dev/ttyACM0 and so gets no pts_ prefix, and a
// trailing slash does not leave the name empty.
INSTANTIATE_TEST_SUITE_P(
    Paths, LockFileName,
    ::testing::Values(
        NameCase{"/dev/ttyUSB0", "LCK..ttyUSB0"}, NameCase{"/dev/ttyS0", "LCK..ttyS0"},
        NameCase{"/dev/ttyACM12", "LCK..ttyACM12"}, NameCase{"/dev/pts/3", "LCK..pts_3"},
        NameCase{"/dev/serial/by-id/usb-FTDI_FT232R_A1-if00-port0",
                 "LCK..usb-FTDI_FT232R_A1-if00-port0"},
        NameCase{"/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0",
                 "LCK..pci-0000:00:14.0-usb-0:2:1.0-port0"},
        NameCase{"/dev//ttyUSB1", "LCK..ttyUSB1"},
        NameCase{"/dev/./pts/../ttyACM0", "LCK..ttyACM0"},
        NameCase{"/dev/ttyUSB2/", "LCK..ttyUSB2"},
        NameCase{"/home/u/links/charger", "LCK..charger"}, NameCase{"ttyUSB3", "LCK..ttyUSB3"}));

// The bytes are a std::string because binary ids contain zero bytes, at which a C string would
// end. The pid is compared only for Kind::Pid; elsewhere its 0 is a filler.
struct ContentCase {
    std::string bytes;
    LockFileContent::Kind kind;
    pid_t pid;
};

class LockFileParsing : public ::testing::TestWithParam<ContentCase> {};

TEST_P(LockFileParsing, ReadsTheHoldersId) {
    const LockFileContent content = parseLockFile(GetParam().bytes);
    EXPECT_EQ(content.kind, GetParam().kind);
    if (content.kind == LockFileContent::Kind::Pid) {
        EXPECT_EQ(content.pid, GetParam().pid);
    }
}

using Kind = LockFileContent::Kind;
// Blanks may precede the number and other words may follow it after a blank, but 12ab is refused
// whole, not read as 12. Zero, negative and overflowing ids are unreadable in either form. The
// binary form of 4321 starts with the byte 0xE1, no digit, which sets it apart from the text 1234.
// An empty file has its own kind, apart from a lone newline, because an empty lock can be taken
// over and an unreadable one cannot.
INSTANTIATE_TEST_SUITE_P(
    Contents, LockFileParsing,
    ::testing::Values(
        ContentCase{"      1234\n", Kind::Pid, 1234}, ContentCase{"4194304\n", Kind::Pid, 4194304},
        ContentCase{"  77", Kind::Pid, 77}, ContentCase{"\t88\r\n", Kind::Pid, 88},
        ContentCase{"       512 minicom root\n", Kind::Pid, 512},
        // Four bytes that read as digits are a decimal id.
        ContentCase{"1234", Kind::Pid, 1234}, ContentCase{binaryPid(4321), Kind::Pid, 4321},
        ContentCase{binaryPid(4194304), Kind::Pid, 4194304}, ContentCase{"", Kind::Empty, 0},
        ContentCase{"\n", Kind::Unreadable, 0}, ContentCase{"          \n", Kind::Unreadable, 0},
        ContentCase{"pid 1234\n", Kind::Unreadable, 0}, ContentCase{"12ab\n", Kind::Unreadable, 0},
        ContentCase{"-1234\n", Kind::Unreadable, 0},
        ContentCase{"         0\n", Kind::Unreadable, 0},
        ContentCase{"99999999999999999999\n", Kind::Unreadable, 0},
        ContentCase{binaryPid(0), Kind::Unreadable, 0},
        ContentCase{binaryPid(-7), Kind::Unreadable, 0},
        ContentCase{std::string("12\0", 3), Kind::Unreadable, 0}));

// The id 1 gets nine blanks before it, while 2147483647 fills all ten places, so no pid_t
// overflows the field.
TEST(LockFileText, IsTheIdRightAlignedInTenCharactersAndANewline) {
    for (pid_t pid : {1, 1234, 4194304, 2147483647}) {
        EXPECT_EQ(lockFileText(pid), pidLine(pid));
    }
}

} // namespace
} // namespace brevant
