// The CSV of a charge as it is written: when rows reach the file, the disk
// sync, the lock, a write that fails, and what a killed program leaves.

#include "chargelog/charge_log_error.h"
#include "chargelog/charge_log_file.h"
#include "chargelog/csv_format.h"
#include "chargelog/disk_sync_worker.h"
#include "chargelog/log_reader.h"
#include "testing/run_in_child.h"
#include "testing/temp_folder.h"
#include "testing/waiting_child.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace brevant {
namespace {

using testing::readFile;
using testing::TempFolder;

ChargeRow rowAt(double seconds) {
    ChargeRow row;
    row.testTime = seconds;
    row.unixTime = 1'800'000'000 + seconds;
    row.current = 0.5;
    row.voltage = 3.7;
    row.stepCount = 1;
    row.frame = "20020004000100";
    return row;
}

std::size_t rowsInFile(const std::filesystem::path& csv) {
    return readChargeLog(csv).rows.size();
}

class ChargeLogFileTest : public ::testing::Test {
  protected:
    TempFolder dir;
    std::filesystem::path csv = dir / "charge.bdf.csv";
    DiskSyncWorker sync;
};

TEST_F(ChargeLogFileTest, RowsReachTheFileEverySecondOrWhenTheBufferIsFull) {
    ChargeLogFile file(csv, sync, 0);
    EXPECT_EQ(readFile(csv), csvHeaderLine()) << "the header at once";
    file.append(rowAt(0.5), 500);
    file.append(rowAt(0.9), 999);
    EXPECT_EQ(rowsInFile(csv), 0u) << "not yet a second";
    file.append(rowAt(1.0), 1000);
    EXPECT_EQ(rowsInFile(csv), 3u);

    // No frames come: the timer hands over what waits.
    file.append(rowAt(1.5), 1500);
    file.handOverIfDue(1900);
    EXPECT_EQ(rowsInFile(csv), 3u);
    file.handOverIfDue(2000);
    EXPECT_EQ(rowsInFile(csv), 4u);

    // At line rate the buffer fills before the second is over.
    std::size_t appended = 4;
    while (rowsInFile(csv) == 4u) {
        file.append(rowAt(2.0), 2001);
        ++appended;
        ASSERT_LT(appended, 100'000u);
    }
    EXPECT_GE(readFile(csv).size(), ChargeLogFile::kHandOverAtBytes);
    file.close();
    EXPECT_EQ(rowsInFile(csv), appended);
}

TEST_F(ChargeLogFileTest, TheDataIsSyncedEveryTenSecondsAndAtClose) {
    ChargeLogFile file(csv, sync, 0);
    for (std::int64_t ms = 0; ms < 10'000; ms += 500) {
        file.append(rowAt(ms / 1000.0), ms);
    }
    sync.waitUntilDone();
    EXPECT_EQ(sync.jobsDone(), 0u);
    file.append(rowAt(10.0), 10'000);
    sync.waitUntilDone();
    EXPECT_EQ(sync.jobsDone(), 1u);
    file.close();
    sync.waitUntilDone();
    EXPECT_EQ(sync.jobsDone(), 2u);
}

// A sync is where a disk that fills late (delayed allocation, a network
// file system) says so; fdatasync refuses a pipe, which stands for it.
TEST(DiskSyncWorker, ASyncThatFailsTellsTheSystemsError) {
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    DiskSyncWorker sync;
    std::optional<int> failure;
    sync.requestSync(pipeEnds[0], [&](int error) { failure = error; });
    sync.waitUntilDone();
    EXPECT_EQ(failure, EINVAL);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
}

TEST_F(ChargeLogFileTest, TheFileIsLockedWhileItIsWritten) {
    auto file = std::make_unique<ChargeLogFile>(csv, sync, 0);
    const int other = ::open(csv.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), -1);
    EXPECT_EQ(errno, EWOULDBLOCK);
    // Held until the last sync is done: the worker's copy of the descriptor
    // shares the lock.
    file.reset();
    sync.waitUntilDone();
    EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    ::close(other);
}

// What others who can write the folder may have put where the next log goes;
// each planting takes the wanted name.
TEST_F(ChargeLogFileTest, ATakenNameIsNeverWrittenOverAndTheNextFreeOneIsTaken) {
    const std::filesystem::path outside = dir / "outside";
    std::filesystem::create_directories(outside);
    const std::filesystem::path target = outside / "victim";
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path& csv, const std::filesystem::path& json)>
            plant;
    };
    const Case cases[] = {
        {"someone's file", [](auto& csv, auto&) { testing::writeFile(csv, "someone's data\n"); }},
        {"a dangling link",
         [&](auto& csv, auto&) { std::filesystem::create_symlink(target, csv); }},
        {"a link to a file elsewhere",
         [&](auto& csv, auto&) {
             testing::writeFile(target, "theirs\n");
             std::filesystem::create_symlink(target, csv);
         }},
        {"a folder", [](auto& csv, auto&) { std::filesystem::create_directory(csv); }},
        {"a sidecar whose CSV was lost", [](auto&, auto& json) { testing::writeFile(json, "{}"); }},
        {"a dangling link for the sidecar",
         [&](auto&, auto& json) { std::filesystem::create_symlink(target, json); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder charges;
        std::filesystem::remove(target);
        const auto wanted = chargeLogPaths(charges / "charge.bdf.csv", 1);
        c.plant(wanted.csv, wanted.sidecar);
        const auto before = testing::namesIn(charges.path());
        const std::string targetBefore =
            std::filesystem::exists(target) ? readFile(target) : "(none)";

        ChargeLogFile file(wanted.csv, sync, 0);
        EXPECT_EQ(file.path(), charges / "charge-2.bdf.csv");
        EXPECT_EQ(file.paths().sidecar, charges / "charge-2.json");
        EXPECT_EQ(readFile(file.path()), csvHeaderLine());
        file.close();
        EXPECT_EQ(std::filesystem::exists(target) ? readFile(target) : "(none)", targetBefore);
        auto after = testing::namesIn(charges.path());
        std::erase(after, "charge-2.bdf.csv");
        EXPECT_EQ(after, before) << "what was planted stays as it was";
    }
}

TEST_F(ChargeLogFileTest, NamesTakenOneAfterAnotherAreAllPassedOver) {
    for (const char* name : {"charge.bdf.csv", "charge-2.json", "charge-3.bdf.csv"}) {
        std::filesystem::create_symlink(dir / "nowhere", dir / name);
    }
    ChargeLogFile file(csv, sync, 0);
    EXPECT_EQ(file.path(), dir / "charge-4.bdf.csv");
}

TEST_F(ChargeLogFileTest, AHeaderThatCannotBeWrittenLeavesNoFile) {
    const std::filesystem::path charges = dir / "charges";
    std::filesystem::create_directories(charges);
    const std::filesystem::path csv = charges / "charge.bdf.csv";
    for (const int error : {ENOSPC, EIO}) {
        SCOPED_TRACE(error);
        try {
            ChargeLogFile file(csv, sync, 0, [&](int, const void*, std::size_t) {
                errno = error;
                return ssize_t{-1};
            });
            ADD_FAILURE() << "no error";
        } catch (const ChargeLogError& e) {
            EXPECT_EQ(
                e.message().rfind("Cannot write " + csv.string() + ": " + std::strerror(error), 0),
                0u)
                << e.message();
        }
        EXPECT_EQ(testing::namesIn(charges), std::vector<std::string>{});
    }
}

TEST(ChargeLogFileMode, ANewLogFollowsTheUmask) {
    TempFolder dir;
    for (const auto& [mask, mode] : {std::pair{077, 0600}, {022, 0644}, {002, 0664}}) {
        SCOPED_TRACE(mask);
        const std::filesystem::path csv = dir / ("umask-" + std::to_string(mask) + ".bdf.csv");
        // In a child: the umask is the whole process's, and it has no other
        // thread yet.
        const testing::ChildResult child = testing::runInChild([&] {
            ::umask(static_cast<mode_t>(mask));
            DiskSyncWorker childSync;
            ChargeLogFile file(csv, childSync, 0);
            file.close();
        });
        ASSERT_TRUE(child.succeeded()) << child;
        struct stat st {};
        ASSERT_EQ(::stat(csv.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, static_cast<mode_t>(mode));
    }
}

TEST_F(ChargeLogFileTest, AFailingWriteIsRaisedOnceAndTheRowsBeforeStay) {
    for (const int error : {ENOSPC, EIO}) {
        SCOPED_TRACE(error);
        std::filesystem::remove(csv);
        bool diskFull = false;
        ChargeLogFile file(csv, sync, 0, [&](int fd, const void* data, std::size_t size) {
            if (diskFull) {
                errno = error;
                return ssize_t{-1};
            }
            return ::write(fd, data, size);
        });
        file.append(rowAt(0.5), 500);
        file.append(rowAt(1.0), 1000);
        diskFull = true;
        file.append(rowAt(1.5), 1500);
        try {
            file.append(rowAt(2.0), 2000);
            ADD_FAILURE() << "no error";
        } catch (const ChargeLogError& e) {
            EXPECT_NE(e.message().find(std::strerror(error)), std::string::npos) << e.message();
        }
        EXPECT_TRUE(file.failed());
        // Nothing more is tried, so nothing more is raised.
        file.append(rowAt(2.5), 2500);
        file.handOverIfDue(20'000);
        EXPECT_NO_THROW(file.close());
        EXPECT_EQ(rowsInFile(csv), 2u);
    }
}

// Not in the fixture: its sync worker's thread must not exist at the fork.
TEST(ChargeLogFileKilled, AProgramKilledMidChargeLeavesEveryRowOlderThanASecond) {
    TempFolder dir;
    const std::filesystem::path csv = dir / "charge.bdf.csv";
    // The rows up to 3 s have been handed over at 3 s; those after wait in
    // memory when the program is killed.
    testing::WaitingChild writer([&] {
        DiskSyncWorker childSync;
        auto* file = new ChargeLogFile(csv, childSync, 0); // never closed: killed
        for (std::int64_t ms = 0; ms <= 3500; ms += 100) {
            file->append(rowAt(ms / 1000.0), ms);
        }
    });
    EXPECT_TRUE(writer.kill(SIGKILL).killedBy(SIGKILL));
    const ChargeLogContents contents = readChargeLog(csv);
    EXPECT_EQ(contents.rows.size(), 31u);
    EXPECT_EQ(contents.rows.back().testTime, 3.0);
}

} // namespace
} // namespace brevant
