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
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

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

TEST_F(ChargeLogFileTest, AnExistingFileIsNeverWrittenOver) {
    testing::writeFile(csv, "someone's data\n");
    EXPECT_THROW(ChargeLogFile(csv, sync, 0), ChargeLogError);
    EXPECT_EQ(readFile(csv), "someone's data\n");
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
