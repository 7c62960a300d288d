/*
 * Checks the text made from received bytes and the life of the trace file APRO.TRC across a
 * connection. The recorder tests drive the same sequence: connectionOpened(), record(), then
 * connectionClosing(), which is the step that writes the file, or connectionFailed(), which drops
 * the bytes. Most compare the file's content with literal text, or with formatTrace(), whose
 * layout the first tests pin down. Tests that change the umask, give up root or might block run
 * the recorder in a child process, so the test process keeps its own state and sees the outcome
 * through the child's result.
 */
#include "common/errors.h"
#include "seriallink/trace_recorder.h"
#include "testing/run_in_child.h"
#include "testing/temp_folder.h"
#include "testing/unprivileged.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brevant {
namespace {

using testing::readFile;
using testing::TempFolder;
using testing::writeFile;

// Byte i is i * 7 modulo 256: index 36 gives 252, index 37 gives 259 - 256 = 3. As 7 is odd, the
// pattern repeats after 256 bytes, so a window that is off by anything but a multiple of 256
// compares unequal.
std::vector<std::uint8_t> bytesUpTo(std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7);
    }
    return bytes;
}

// Splits at CR LF and keeps what follows the last break, even when that is empty: "a\r\n" gives
// "a" and "", and an empty text gives one empty line.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find("\r\n", start);
        // Without a further break `end` is npos, and the huge count npos - start is cut by
        // substr() to the rest of the text.
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos) {
            return lines;
        }
        start = end + 2;
    }
}

// The received 0x0A must appear as the item [0A], not as a line break of its own; the characters
// '2' and '1' appear as their codes 32 and 31.
TEST(TraceFormat, ThreeBytesFollowTheHeaderLineWithoutTrailingBreak) {
    const std::vector<std::uint8_t> bytes{0x0A, '2', '1'};
    EXPECT_EQ(formatTrace(bytes), "Receive: \r\n[0A][32][31]");
}

TEST(TraceFormat, DigitsAreUpperCaseHex) {
    const std::vector<std::uint8_t> bytes{0xAB, 0x00, 0xFF};
    EXPECT_EQ(formatTrace(bytes), "Receive: \r\n[AB][00][FF]");
}

// An item such as [0A] takes 4 characters, so 19 items make 76 and a twentieth would make 80, past
// the limit of 78. The counts sit on both sides of a full line; 10000 bytes give 526 full lines
// and a last one of 6 items.
TEST(TraceFormat, FullLinesHoldNineteenItemsAndNoLineIsLongerThan78) {
    for (std::size_t count : {18u, 19u, 20u, 38u, 39u, 10000u}) {
        const std::string text = formatTrace(bytesUpTo(count));
        const auto lines = linesOf(text);
        ASSERT_EQ(lines.front(), "Receive: ");
        std::size_t items = 0;
        for (std::size_t i = 1; i < lines.size(); ++i) {
            EXPECT_LE(lines[i].size(), 78u);
            EXPECT_EQ(lines[i].size() % 4, 0u);
            // Every line before the last must be full; the last may be shorter.
            if (i + 1 < lines.size()) {
                EXPECT_EQ(lines[i].size(), 76u) << "line " << i << " of " << count << " bytes";
            }
            items += lines[i].size() / 4;
        }
        EXPECT_EQ(items, count);
        // The loop above would accept a break after a full last line, as with 19 or 38 bytes:
        // linesOf() then adds an empty line, whose size 0 is a multiple of 4 and adds no items.
        // This check catches it.
        EXPECT_NE(text.substr(text.size() - 2), "\r\n");
    }
}

class TraceRecorderTest : public ::testing::Test {
  protected:
    // Declared before `trace`, which is constructed from its path; members are initialised in this
    // order and destroyed in reverse.
    TempFolder dir;
    TraceRecorder trace{dir.path()};
    std::filesystem::path file() const { return dir / "APRO.TRC"; }
};

// A close with no bytes received leaves the file alone but still ends the tracing.
TEST_F(TraceRecorderTest, NothingReceivedWritesNoFileAndLeavesAnOldOneUntouched) {
    writeFile(file(), "old run");
    trace.connectionOpened();
    trace.connectionClosing();
    EXPECT_EQ(readFile(file()), "old run");
    EXPECT_FALSE(trace.tracing());
}

TEST_F(TraceRecorderTest, MoreThanTheCapacityKeepsTheLastTenThousandBytes) {
    // With a capacity of 10000 this is 11234 bytes, and bytes 1234 to 11233 must remain. The
    // batches are 1000, 10001 and 233 bytes: the second replaces everything held, and the third
    // pushes out the oldest 233 of what it left.
    const auto bytes = bytesUpTo(TraceRecorder::kCapacity + 1234);
    trace.connectionOpened();
    // In uneven batches, one of them larger than the ring.
    trace.record(std::span(bytes).first(1000));
    trace.record(std::span(bytes).subspan(1000, 10001));
    trace.record(std::span(bytes).subspan(11001));
    trace.connectionClosing();
    EXPECT_EQ(readFile(file()), formatTrace(std::span(bytes).last(TraceRecorder::kCapacity)));
}

TEST_F(TraceRecorderTest, OnlyTheFirstConnectionIsRecorded) {
    const std::vector<std::uint8_t> first{1, 2, 3};
    const std::vector<std::uint8_t> second{4, 5};
    trace.connectionOpened();
    trace.record(first);
    trace.connectionClosing();
    // Removes the first connection's trace, so that a file found at the end could only come from
    // the second.
    std::filesystem::remove(file());

    trace.connectionOpened();
    trace.record(second);
    trace.connectionClosing();
    EXPECT_FALSE(std::filesystem::exists(file()));
}

// Unlike a close, a failed open does not use up the one recording: its bytes 9, 9 are dropped and
// the next connection starts with an empty trace.
TEST_F(TraceRecorderTest, AFailedOpenKeepsTracingForTheNextConnection) {
    const std::vector<std::uint8_t> lost{9, 9};
    const std::vector<std::uint8_t> kept{0x0A, '2', '1'};
    trace.connectionOpened();
    trace.record(lost);
    trace.connectionFailed();
    EXPECT_TRUE(trace.tracing());
    trace.connectionOpened();
    trace.record(kept);
    trace.connectionClosing();
    EXPECT_EQ(readFile(file()), "Receive: \r\n[0A][32][31]");
}

TEST_F(TraceRecorderTest, BytesBeforeTheFirstOpenAreNotRecorded) {
    const std::vector<std::uint8_t> early{7};
    trace.record(early);
    trace.connectionOpened();
    trace.connectionClosing();
    EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(TraceRecorderTest, AnUnwritableFileRaisesTheFileErrorAndTheNextCloseCompletes) {
    // A folder in the file's place fails for root as well.
    std::filesystem::create_directory(file());
    const std::vector<std::uint8_t> bytes{1};
    trace.connectionOpened();
    trace.record(bytes);
    try {
        trace.connectionClosing();
        FAIL() << "no error";
    } catch (const EFileError& e) {
        // The message carries the bare file name, without its folder, followed by the system's
        // text.
        EXPECT_EQ(e.message(), std::string("APRO.TRC: ") + std::strerror(EISDIR));
    }
    EXPECT_FALSE(trace.tracing());
    // The failed close has ended the tracing, so this byte is not kept. Were it kept, the next
    // close would try to write again and raise the same error.
    trace.record(bytes);
    EXPECT_NO_THROW(trace.connectionClosing());
}

TEST_F(TraceRecorderTest, AReadOnlyFolderRaisesPermissionDenied) {
    // Root writes into any folder, so as root the check runs in a child that
    // has become an ordinary user, who owns the folder but may not write in
    // it. Every folder above lets that user through, so the refusal can only
    // come from this one.
    const std::filesystem::path folder = dir / "trace";
    std::filesystem::create_directory(folder);
    if (testing::runningAsRoot()) {
        const testing::UnprivilegedUser user = testing::unprivilegedUser();
        ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
        // Ownership is what lets the child change the folder's mode later in the check; an
        // ordinary user may not chmod another's folder.
        ASSERT_EQ(::chown(folder.c_str(), user.uid, user.gid), 0);
    }
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    const std::filesystem::path traceFile = folder / "APRO.TRC";
    // An ASSERT in here returns from the lambda alone, so the test relies on the child's result to
    // learn of a failure.
    auto check = [&] {
        std::filesystem::path reached;
        // Tests each prefix of the path in turn, for example "/", "/tmp", "/tmp/x", since a single
        // folder without search permission would also give EACCES.
        for (const auto& part : folder) {
            reached /= part;
            ASSERT_EQ(::access(reached.c_str(), X_OK), 0) << reached << " bars the way";
        }
        ASSERT_NE(::access(folder.c_str(), W_OK), 0) << "the folder takes files";

        TraceRecorder refused(folder);
        const std::vector<std::uint8_t> bytes{1};
        refused.connectionOpened();
        refused.record(bytes);
        try {
            refused.connectionClosing();
            // Records the failure without returning, so the checks after the catch still run.
            ADD_FAILURE() << "no error";
        } catch (const EFileError& e) {
            EXPECT_EQ(e.message(), std::string("APRO.TRC: ") + std::strerror(EACCES));
        }
        EXPECT_NO_THROW(refused.connectionClosing());
        EXPECT_FALSE(std::filesystem::exists(traceFile));

        // The same user writes the trace once the folder takes files again:
        // the permission was all that stood in the way.
        ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
        // A new recorder is needed, as the failed close ended the tracing of `refused`.
        TraceRecorder allowed(folder);
        allowed.connectionOpened();
        allowed.record(bytes);
        EXPECT_NO_THROW(allowed.connectionClosing());
        EXPECT_EQ(readFile(traceFile), "Receive: \r\n[01]");
    };
    const testing::ChildResult child = testing::runningAsRoot()
                                           ? testing::runAsUnprivilegedChild(check)
                                           : testing::runInChild(check);
    EXPECT_TRUE(child.succeeded()) << child;
}

// What stood in the trace file's place before the write, in a working folder
// that another user may write.
enum class InThePlace { LinkToAFileOfOurs, DanglingLink, Fifo, FileWithItsOwnMode };

struct PlantedCase {
    InThePlace planted;
    const char* name;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// PlantedCase; failure messages then show the name.
void PrintTo(const PlantedCase& c, std::ostream* os) {
    *os << c.name;
}

class TraceFileInASharedFolder : public ::testing::TestWithParam<PlantedCase> {};

TEST_P(TraceFileInASharedFolder, IsReplacedWithoutFollowingOrWaitingOnWhatWasThere) {
    TempFolder dir;
    const std::filesystem::path traceFile = dir / "APRO.TRC";
    const std::filesystem::path victim = dir / "important.txt";
    writeFile(victim, "the victim's text");
    switch (GetParam().planted) {
    case InThePlace::LinkToAFileOfOurs:
        std::filesystem::create_symlink(victim, traceFile);
        break;
    case InThePlace::DanglingLink:
        // The target does not exist, so an open that follows the link and may create files would
        // make it; its absence is checked below.
        std::filesystem::create_symlink(dir / "created-through-the-link", traceFile);
        break;
    case InThePlace::Fifo:
        ASSERT_EQ(::mkfifo(traceFile.c_str(), 0666), 0);
        break;
    case InThePlace::FileWithItsOwnMode:
        writeFile(traceFile, "old run");
        // Set explicitly because the mode of a newly created file depends on the umask.
        ASSERT_EQ(::chmod(traceFile.c_str(), 0640), 0);
        break;
    }
    // An open for writing of a FIFO waits for a reader that never comes: the
    // time limit turns such a wait into a failure instead of a hang.
    const testing::ChildResult child = testing::runInChild(
        [&] {
            TraceRecorder trace(dir.path());
            const std::vector<std::uint8_t> bytes{0x0A, '2', '1'};
            trace.connectionOpened();
            trace.record(bytes);
            trace.connectionClosing();
        },
        std::chrono::seconds(10));
    ASSERT_TRUE(child.succeeded()) << child;

    EXPECT_EQ(readFile(victim), "the victim's text");
    EXPECT_FALSE(std::filesystem::exists(dir / "created-through-the-link"));
    struct stat written {};
    // lstat() describes the entry itself. stat() would follow a surviving link and report the
    // regular file behind it.
    ASSERT_EQ(::lstat(traceFile.c_str(), &written), 0);
    EXPECT_TRUE(S_ISREG(written.st_mode));
    EXPECT_EQ(readFile(traceFile), "Receive: \r\n[0A][32][31]");
    if (GetParam().planted == InThePlace::FileWithItsOwnMode) {
        // The mask removes the file type bits and keeps the permissions with the set-id and sticky
        // bits. The replacement must carry over the mode of the file it replaces.
        EXPECT_EQ(written.st_mode & 07777, 0640u);
    }
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        names.push_back(entry.path().filename().string());
    }
    // directory_iterator gives the entries in no specified order, so they are sorted before the
    // comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"APRO.TRC", "config", "data", "important.txt"}))
        << "a temporary file was left behind";
}

INSTANTIATE_TEST_SUITE_P(Cases, TraceFileInASharedFolder,
                         ::testing::Values(PlantedCase{InThePlace::LinkToAFileOfOurs, "link"},
                                           PlantedCase{InThePlace::DanglingLink, "dangling"},
                                           PlantedCase{InThePlace::Fifo, "fifo"},
                                           PlantedCase{InThePlace::FileWithItsOwnMode,
                                                       "file_0640"}));

// The expected mode is 0666 without the bits of the umask: 022 gives 0644, and 077 gives 0600.
struct UmaskCase {
    mode_t umask;
    mode_t mode;
};

void PrintTo(const UmaskCase& c, std::ostream* os) {
    *os << "umask " << std::oct << c.umask << " gives " << c.mode << std::dec;
}

class NewTraceFile : public ::testing::TestWithParam<UmaskCase> {};

TEST_P(NewTraceFile, FollowsTheUsersUmask) {
    TempFolder dir;
    // The umask belongs to the whole process, so it is changed in a child and later tests keep the
    // original one.
    const testing::ChildResult child = testing::runInChild([&] {
        ::umask(GetParam().umask);
        TraceRecorder trace(dir.path());
        const std::vector<std::uint8_t> bytes{1};
        trace.connectionOpened();
        trace.record(bytes);
        trace.connectionClosing();
    });
    ASSERT_TRUE(child.succeeded()) << child;
    struct stat written {};
    ASSERT_EQ(::stat((dir / "APRO.TRC").c_str(), &written), 0);
    EXPECT_EQ(written.st_mode & 07777, GetParam().mode);
}

INSTANTIATE_TEST_SUITE_P(Cases, NewTraceFile,
                         ::testing::Values(UmaskCase{077, 0600}, UmaskCase{022, 0644},
                                           UmaskCase{002, 0664}),
                         [](const ::testing::TestParamInfo<UmaskCase>& info) {
                             char name[16];
                             // GoogleTest accepts only letters, digits and underscores here, and
                             // the names must differ. Three octal digits turn 002 into
                             // "umask_002", 9 characters plus the terminator, which fits the
                             // buffer. The cast matches %o, which takes an unsigned int, whatever
                             // type mode_t is.
                             std::snprintf(name, sizeof name, "umask_%03o",
                                           static_cast<unsigned>(info.param.umask));
                             return std::string(name);
                         });

} // namespace
} // namespace brevant
