// A full disk under a running charge: the CSV's writes fail, and so do the
// sidecar's checkpoints and summary after them. Each charge tells its log's
// trouble once, the first one, also when its last writes fail after it ended.

#include "charge_logger_fixture.h"
#include "chargelog/log_reader.h"
#include "chargelog/sidecar.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace brevant {
namespace {

using namespace charge_logger_testing;
namespace fs = std::filesystem;

class LogTroubles : public ChargeLoggerTest {
  protected:
    // From now on the sidecar's rename into place fails: a folder with
    // something in it has its name (a full disk refuses its write as surely,
    // and also for root).
    void refuseSidecarOf(const ChargeLogPaths& log) {
        logger.waitForFiles();
        fs::remove(log.sidecar);
        fs::create_directories(log.sidecar / "in-the-way");
    }

    // A minute of frames, each second's ticks with the worker through.
    void runAMinute() {
        for (int second = 0; second < 60; ++second) {
            sendStatus(2);
            logger.tick();
            logger.waitForFiles();
        }
    }

    static bool begins(const std::string& message, const std::string& start) {
        return message.rfind(start, 0) == 0;
    }
};

TEST_F(LogTroubles, AChargeTellsTheFirstTroubleOfItsLogOnceWhateverFailsAfter) {
    struct Case {
        const char* what;
        bool csvFails;
    };
    for (const Case c : {Case{"the CSV, then every sidecar write", true},
                         Case{"every sidecar write, the CSV going on", false}}) {
        SCOPED_TRACE(c.what);
        reports.clear();
        failWith = 0;
        logger.onStartFrame(bytesOf(kStartFrame));
        sendStatus(2);
        const ChargeLogPaths log = *logger.currentLog();
        refuseSidecarOf(log);
        if (c.csvFails) {
            failWith = ENOSPC;
        }
        runAMinute();
        logger.endCharge(ChargeStop::ProgramExit);
        logger.waitForFiles();
        logger.tick();
        ASSERT_EQ(reports.size(), 1u) << reports.back();
        const fs::path first = c.csvFails ? log.csv : log.sidecar;
        EXPECT_TRUE(begins(reports[0], "Cannot write " + first.string() + ": ")) << reports[0];
        if (!c.csvFails) {
            EXPECT_EQ(readChargeLog(log.csv).rows.size(), 122u) << "the rows go on";
        }
    }
}

TEST_F(LogTroubles, EachChargeTellsItsOwnLogsTroubleThoughTheLastWritesOfOneComeInTheNext) {
    logger.onStartFrame(bytesOf(kStartFrame));
    sendStatus(2);
    const ChargeLogPaths first = *logger.currentLog();
    refuseSidecarOf(first);
    failWith = ENOSPC;
    runAMinute();

    // The disk has room again for the next charge, until it has none.
    failWith = 0;
    logger.onStartFrame(bytesOf(kStartFrame));
    sendStatus(2);
    const ChargeLogPaths second = *logger.currentLog();
    ASSERT_NE(second.csv, first.csv);
    logger.waitForFiles();
    logger.tick(); // the first charge's summary has just been refused
    refuseSidecarOf(second);
    failWith = EIO;
    runAMinute();
    logger.endCharge(ChargeStop::ProgramExit);
    logger.waitForFiles();
    logger.tick();

    ASSERT_EQ(reports.size(), 2u) << reports.back();
    EXPECT_TRUE(
        begins(reports[0], "Cannot write " + first.csv.string() + ": " + std::strerror(ENOSPC)))
        << reports[0];
    EXPECT_TRUE(
        begins(reports[1], "Cannot write " + second.csv.string() + ": " + std::strerror(EIO)))
        << reports[1];
}

// Loggers on one disk worker, as a recorder's ports are: what the disk under
// one log does (fills, or takes long) delays the other's sidecars at most,
// and whatever it tells is told by its own logger.
class SharedDiskWorker : public LogTroubles {
  protected:
    struct Logger {
        Logger(ChargeLogSetup setup, const ChargeParameters& parameters)
            : logger(std::move(setup), parameters,
                     [this](const std::string& message) { reports.push_back(message); }) {
            logger.setSummaryWriteReport([this](const SummaryWrite& w) { summaries.push_back(w); });
        }
        std::vector<std::string> reports;
        std::vector<SummaryWrite> summaries;
        ChargeLogger logger;
    };

    std::unique_ptr<Logger> loggerIn(const fs::path& folder) {
        ChargeLogSetup s = setup();
        s.folder = folder;
        s.worker = &worker;
        return std::make_unique<Logger>(std::move(s), parameters);
    }

    DiskSyncWorker worker;
};

TEST_F(SharedDiskWorker, OneLogsDiskTroubleNeitherLosesNorTakesTheOtherLogsData) {
    enum class Disk { Full, Slow };
    struct Case {
        const char* what;
        Disk disk;
    };
    for (const Case c : {Case{"full", Disk::Full}, Case{"slow", Disk::Slow}}) {
        SCOPED_TRACE(std::string("a disk that is ") + c.what);
        const fs::path folder = dir / c.what;
        auto troubled = loggerIn(folder / "troubled");
        auto other = loggerIn(folder / "other");
        troubled->logger.setPort("COM1", "/dev/ttyUSB0");
        other->logger.setPort("COM2", "/dev/ttyUSB1");
        troubled->logger.onStartFrame(bytesOf(kStartFrame));
        other->logger.onStartFrame(bytesOf(kStartFrame));
        const ChargeLogPaths troubledLog = *troubled->logger.currentLog();
        const ChargeLogPaths otherLog = *other->logger.currentLog();

        std::promise<void> diskAnswers;
        if (c.disk == Disk::Full) {
            worker.waitUntilDone();
            fs::remove(troubledLog.sidecar);
            fs::create_directories(troubledLog.sidecar / "in-the-way");
        } else {
            // A sync of the troubled log that the disk holds up.
            worker.post([answered = diskAnswers.get_future().share()] { answered.wait(); });
        }
        constexpr int kRows = 40;
        for (int k = 0; k < kRows; ++k) {
            nowMs += 500;
            troubled->logger.onStatusFrame(bytesOf(statusFrame()));
            other->logger.onStatusFrame(bytesOf(statusFrame()));
            other->logger.tick();
            troubled->logger.tick();
        }
        other->logger.endCharge(ChargeStop::ProgramExit);
        troubled->logger.endCharge(ChargeStop::ProgramExit);
        if (c.disk == Disk::Slow) {
            other->logger.tick();
            EXPECT_TRUE(other->summaries.empty()) << "its summary waits behind the sync";
            EXPECT_EQ(readChargeLog(otherLog.csv).rows.size(), std::size_t{kRows})
                << "the rows do not wait";
            diskAnswers.set_value();
        }
        other->logger.waitForFiles();
        other->logger.tick();
        troubled->logger.tick();

        EXPECT_TRUE(other->reports.empty()) << other->reports.front();
        ASSERT_EQ(other->summaries.size(), 1u);
        EXPECT_EQ(other->summaries[0].log.csv, otherLog.csv);
        EXPECT_FALSE(other->summaries[0].error.has_value()) << *other->summaries[0].error;
        const ChargeSidecar sidecar = readSidecar(otherLog.sidecar);
        ASSERT_TRUE(sidecar.summary.has_value());
        EXPECT_TRUE(sidecar.summary->isFinal);
        EXPECT_EQ(sidecar.summary->rows, kRows);
        EXPECT_EQ(readChargeLog(otherLog.csv).rows.size(), std::size_t{kRows});

        ASSERT_EQ(troubled->summaries.size(), 1u);
        EXPECT_EQ(troubled->summaries[0].log.csv, troubledLog.csv);
        EXPECT_EQ(troubled->summaries[0].error.has_value(), c.disk == Disk::Full);
        for (const std::string& report : troubled->reports) {
            EXPECT_TRUE(begins(report, "Cannot write " + troubledLog.sidecar.string() + ": "))
                << report;
        }
    }
}

} // namespace
} // namespace brevant
