// A full disk under a running charge: the CSV's writes fail, and so do the
// sidecar's checkpoints and summary after them. Each charge tells its log's
// trouble once, the first one, also when its last writes fail after it ended.

#include "charge_logger_fixture.h"
#include "chargelog/log_reader.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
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
        logger.onStartFrame(bytes(kStartFrame));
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
    logger.onStartFrame(bytes(kStartFrame));
    sendStatus(2);
    const ChargeLogPaths first = *logger.currentLog();
    refuseSidecarOf(first);
    failWith = ENOSPC;
    runAMinute();

    // The disk has room again for the next charge, until it has none.
    failWith = 0;
    logger.onStartFrame(bytes(kStartFrame));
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

} // namespace
} // namespace brevant
