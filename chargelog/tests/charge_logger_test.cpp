// The program's charge log: a log per charge from the frames as they are
// cut, gaps, parameter changes, and the problems it tells once.

#include "charge_logger_fixture.h"
#include "chargelog/log_reader.h"

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace brevant {
namespace {

using namespace charge_logger_testing;

// Plays charges to the logger frame by frame and checks the CSV, the sidecar, the reports and the
// running accumulator against each other. A StartFrame begins a log, status frames add rows, and
// endCharge() or the next StartFrame closes it with a summary. Sidecars are written in the
// background, so waitForFiles() comes before they are read, and failures found there are told from
// tick(). The accumulator follows a charge even when its log is off or has failed. Setting
// failWith makes the CSV's writes fail with that errno.
TEST_F(ChargeLoggerTest, EveryStatusFrameOfAChargeAndOnlyThoseIsARow) {
    sendStatus(3); // before any StartFrame: no charge
    // Not even the folder is made before a charge begins.
    EXPECT_FALSE(std::filesystem::exists(dir / "charges"));
    logger.onStartFrame(bytesOf(kStartFrame));
    sendStatus(10);
    // A frame that cannot be decoded keeps its place as the eleventh row: its text without the
    // line ends, and no current.
    logger.onStatusFrame(bytesOf("\n2X\r")); // too short and bad: still a row
    logger.endCharge(ChargeStop::ProgramExit);
    logger.waitForFiles();

    const auto csv = logNamed("2026-12-17T00-00-00_COM3.bdf.csv");
    const auto rows = readChargeLog(csv).rows;
    ASSERT_EQ(rows.size(), 11u);
    // sendStatus() puts its frames half a second apart, the first of them half a second after the
    // StartFrame.
    EXPECT_EQ(rows[0].testTime, 0.5);
    EXPECT_TRUE(rows[0].current.has_value());
    EXPECT_EQ(rows[10].frame, "2X");
    EXPECT_FALSE(rows[10].current.has_value());
    const auto sidecar = readSidecar(logNamed("2026-12-17T00-00-00_COM3.json"));
    EXPECT_EQ(sidecar.portLabel, "COM3");
    EXPECT_EQ(sidecar.devicePath, "/dev/ttyUSB0");
    EXPECT_EQ(sidecar.startVoltageCode, 0x03E8);
    ASSERT_TRUE(sidecar.summary.has_value());
    EXPECT_EQ(sidecar.summary->rows, 11);
    EXPECT_EQ(sidecar.summary->end.kind, ChargeEndKind::ProgramExit);
    EXPECT_TRUE(reports.empty()) << reports.front();
}

TEST_F(ChargeLoggerTest, ASecondStartFrameEndsTheChargeAndStartsASecondFile) {
    logger.onStartFrame(bytesOf(kStartFrame));
    sendStatus(4);
    logger.onStartFrame(bytesOf(kStartFrame)); // same second: the name takes "-2"
    sendStatus(2);
    logger.endCharge(ChargeStop::ProgramExit);
    logger.waitForFiles();
    EXPECT_EQ(readChargeLog(logNamed("2026-12-17T00-00-00_COM3.bdf.csv")).rows.size(), 4u);
    EXPECT_EQ(readChargeLog(logNamed("2026-12-17T00-00-00_COM3-2.bdf.csv")).rows.size(), 2u);
    // Nobody called endCharge() for the first charge: the second StartFrame ended it and wrote its
    // summary.
    EXPECT_EQ(readSidecar(logNamed("2026-12-17T00-00-00_COM3.json")).summary->end.kind,
              ChargeEndKind::NewCharge);
}

TEST_F(ChargeLoggerTest, ALineAwayLeavesAGapAndNothingIsIntegratedAcrossIt) {
    logger.onStartFrame(bytesOf(kStartFrame));
    sendStatus(4);
    const double before = logger.accumulator()->summary(ChargeStop::ProgramExit).capacityAh;
    // Without some capacity before the gap, the comparison below would hold even if nothing were
    // ever integrated.
    ASSERT_GT(before, 0);
    logger.lineWentAway("device lost");
    nowMs += 60'000; // a minute away
    sendStatus(1);
    const auto summary = logger.accumulator()->summary(ChargeStop::ProgramExit);
    EXPECT_EQ(summary.capacityAh, before) << "the pair around the gap is not integrated";
    ASSERT_EQ(summary.gaps.size(), 1u);
    // The gap runs from the last row before it to the first one after it: four frames end at 2.0
    // s, then come 60 s away and the half second before the next frame, which makes 62.5 s.
    EXPECT_EQ(summary.gaps[0].start, 2.0);
    EXPECT_EQ(summary.gaps[0].end, 62.5);
    EXPECT_EQ(summary.gaps[0].reason, "device lost");
    logger.waitForFiles();
    EXPECT_EQ(readSidecar(logNamed("2026-12-17T00-00-00_COM3.json")).gaps.size(), 1u)
        << "in the sidecar at once";
}

TEST_F(ChargeLoggerTest, AParameterChangeIsInTheSidecarAtOnce) {
    logger.onStartFrame(bytesOf(kStartFrame));
    sendStatus(2);
    const double old = parameters.Rsense;
    // The change is made in the fixture's own parameters, and the logger learns of it through
    // parametersChanged(), which compares them with those it knew.
    parameters.Rsense = old * 2;
    logger.parametersChanged();
    logger.waitForFiles();
    const auto sidecar = readSidecar(logNamed("2026-12-17T00-00-00_COM3.json"));
    ASSERT_EQ(sidecar.parameterChanges.size(), 1u);
    EXPECT_EQ(sidecar.parameterChanges[0].name, "Rsense");
    // These are exact comparisons of doubles, so the sidecar must write numbers with enough digits
    // to read back unchanged.
    EXPECT_EQ(sidecar.parameterChanges[0].oldValue, old);
    EXPECT_EQ(sidecar.parameterChanges[0].newValue, old * 2);
    EXPECT_EQ(sidecar.parameterChanges[0].testTime, 1.0);
    EXPECT_EQ(sidecar.parameters.Rsense, old) << "the parameters at the start stay";
    logger.parametersChanged(); // nothing new
    logger.waitForFiles();
    EXPECT_EQ(readSidecar(logNamed("2026-12-17T00-00-00_COM3.json")).parameterChanges.size(), 1u);
}

TEST_F(ChargeLoggerTest, AFailingWriteIsToldOnceAndTheChargeGoesOnWithoutItsLog) {
    for (const int error : {ENOSPC, EIO}) {
        SCOPED_TRACE(error);
        reports.clear();
        // Cleared before the StartFrame, as a log whose first write fails is not begun at all. The
        // second round's StartFrame also ends the first round's charge.
        failWith = 0;
        logger.onStartFrame(bytesOf(kStartFrame));
        sendStatus(4); // two seconds: handed over
        failWith = error;
        sendStatus(8);
        logger.tick();
        EXPECT_EQ(reports.size(), 1u);
        EXPECT_FALSE(logger.currentLog().has_value());
        EXPECT_TRUE(logger.chargeRunning());
        // The four rows before the failure and the eight after it: the figures go on although the
        // log has stopped.
        EXPECT_EQ(logger.accumulator()->summary(ChargeStop::ProgramExit).rows, 12);
    }
    logger.endCharge(ChargeStop::ProgramExit);
    logger.waitForFiles();
    // This is the first round's file: the rows handed over before the disk failed stay readable,
    // and none of the later ones got in.
    EXPECT_EQ(readChargeLog(logNamed("2026-12-17T00-00-00_COM3.bdf.csv")).rows.size(), 4u);
}

// Two charges, the second's summary refused: its sidecar's name is taken by
// a folder with something in it, which the rename into place cannot replace
// (as a full disk refuses the write, also for root).
class SummaryRefused : public ChargeLoggerTest {
  protected:
    void runTwoCharges() {
        logger.onStartFrame(bytesOf(kStartFrame));
        sendStatus(2);
        logger.onStartFrame(bytesOf(kStartFrame));
        sendStatus(2);
        // The second charge's sidecar must be on the disk before it is removed: a write still
        // waiting could otherwise put the file back in the folder's place.
        logger.waitForFiles();
        std::filesystem::remove(refused);
        std::filesystem::create_directories(refused / "in-the-way");
        logger.endCharge(ChargeStop::ProgramExit);
        // There is no tick() here, so the outcomes are still untold when this returns, and the
        // tests can check when and to whom they are told.
        logger.waitForFiles();
    }

    const std::filesystem::path written = logNamed("2026-12-17T00-00-00_COM3.json");
    const std::filesystem::path refused = logNamed("2026-12-17T00-00-00_COM3-2.json");
};

TEST_F(SummaryRefused, EachLoggedChargeIsToldWhetherItsSummaryReachedTheDisk) {
    std::vector<SummaryWrite> told;
    logger.setSummaryWriteReport([&](const SummaryWrite& write) { told.push_back(write); });
    runTwoCharges();
    EXPECT_TRUE(told.empty()) << "told on the logger's thread, from tick()";
    logger.tick();
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0].log.sidecar, written);
    EXPECT_EQ(told[0].log.csv, logNamed("2026-12-17T00-00-00_COM3.bdf.csv"));
    EXPECT_FALSE(told[0].error.has_value()) << *told[0].error;
    EXPECT_EQ(told[1].log.sidecar, refused);
    ASSERT_TRUE(told[1].error.has_value());
    // With a start position of 0, rfind can match at the beginning alone, so a result of 0 means
    // that the message starts with this text. The reason after the colon is left open.
    EXPECT_EQ(told[1].error->rfind("Cannot write " + refused.string() + ": ", 0), 0u)
        << *told[1].error;
    EXPECT_TRUE(reports.empty()) << "not told a second time as a failed write: " << reports[0];
    EXPECT_TRUE(readSidecar(written).summary.has_value());
    logger.tick();
    EXPECT_EQ(told.size(), 2u) << "each told once";
}

// The same refusal as above, but with no one set to receive summary writes it must not get lost,
// so it takes the way of the other write errors. The first charge's success is not reported here.
TEST_F(SummaryRefused, WithoutASummaryReportTheRefusalIsToldAsAFailedWrite) {
    runTwoCharges();
    logger.tick();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].rfind("Cannot write " + refused.string() + ": ", 0), 0u) << reports[0];
}

TEST_F(ChargeLoggerTest, AFolderThatCannotBeWrittenIsToldOnceAndNothingElseStops) {
    testing::writeFile(dir / "charges", "a file where the folder should be");
    for (int charge = 0; charge < 2; ++charge) {
        logger.onStartFrame(bytesOf(kStartFrame));
        sendStatus(3);
        logger.tick();
        EXPECT_TRUE(logger.chargeRunning());
        EXPECT_FALSE(logger.currentLog().has_value());
    }
    // Both charges met the same obstacle, yet there is one report: the trouble is not told again
    // for the second charge.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("charges"), std::string::npos) << reports[0];
}

TEST_F(ChargeLoggerTest, LinksPlantedForTheNextNamesAreSteppedOverAndLoggingGoesOn) {
    std::filesystem::create_directories(dir / "charges");
    for (const char* name :
         {"2026-12-17T00-00-00_COM3.bdf.csv", "2026-12-17T00-00-00_COM3-2.bdf.csv"}) {
        // The links point to nothing, so a check that follows them would find the names free, and
        // creating the file through one would make "elsewhere". The logger has to treat the link
        // itself as a taken name.
        std::filesystem::create_symlink(dir / "elsewhere", logNamed(name));
    }
    logger.onStartFrame(bytesOf(kStartFrame));
    sendStatus(2);
    const auto log = logger.currentLog();
    ASSERT_TRUE(log.has_value()) << (reports.empty() ? "" : reports.front());
    EXPECT_EQ(log->csv, logNamed("2026-12-17T00-00-00_COM3-3.bdf.csv"));
    // The sidecar follows its CSV to -3, although the sidecar names without a suffix and with -2
    // were free: a pair shares one stem.
    EXPECT_EQ(log->sidecar, logNamed("2026-12-17T00-00-00_COM3-3.json"));
    logger.endCharge(ChargeStop::ProgramExit);
    logger.waitForFiles();
    EXPECT_EQ(readChargeLog(log->csv).rows.size(), 2u);
    EXPECT_TRUE(readSidecar(log->sidecar).summary.has_value());
    EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere"));
    EXPECT_TRUE(reports.empty()) << reports.front();
}

TEST_F(ChargeLoggerTest, AChargeWhoseLogCannotBeBegunLeavesNoFileBehind) {
    // Set before the StartFrame, so the log's very first write fails, unlike a disk that fills up
    // in mid-charge.
    failWith = ENOSPC;
    logger.onStartFrame(bytesOf(kStartFrame));
    sendStatus(2);
    logger.endCharge(ChargeStop::ProgramExit);
    logger.waitForFiles();
    logger.tick();
    // A CSV that was created but could not take its first write is removed again, and no sidecar
    // is written for it.
    EXPECT_EQ(testing::namesIn(dir / "charges"), std::vector<std::string>{});
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].rfind("Cannot write " +
                                   logNamed("2026-12-17T00-00-00_COM3.bdf.csv").string() + ": " +
                                   std::strerror(ENOSPC),
                               0),
              0u)
        << reports[0];
}

TEST_F(ChargeLoggerTest, LoggingTurnedOffOrMovedAppliesFromTheNextChargeOn) {
    logger.onStartFrame(bytesOf(kStartFrame));
    sendStatus(2);
    // Turns logging off with the folder unchanged. The charge under way still gets its next two
    // rows, hence the four counted at the end.
    logger.setDestination(false, dir / "charges");
    sendStatus(2); // the running charge keeps its log to the end
    logger.onStartFrame(bytesOf(kStartFrame));
    sendStatus(3);
    EXPECT_TRUE(logger.chargeRunning());
    EXPECT_FALSE(logger.currentLog().has_value());
    EXPECT_EQ(logger.accumulator()->summary(ChargeStop::ProgramExit).rows, 3)
        << "an unlogged charge is still followed";
    logger.setDestination(true, dir / "elsewhere");
    logger.onStartFrame(bytesOf(kStartFrame));
    sendStatus(1);
    logger.endCharge(ChargeStop::ProgramExit);
    logger.waitForFiles();

    EXPECT_EQ(testing::namesIn(dir / "charges"),
              (std::vector<std::string>{"2026-12-17T00-00-00_COM3.bdf.csv",
                                        "2026-12-17T00-00-00_COM3.json"}));
    EXPECT_EQ(readChargeLog(logNamed("2026-12-17T00-00-00_COM3.bdf.csv")).rows.size(), 4u);
    // No suffix here: a name counts as taken within its own folder, and this one is new.
    EXPECT_EQ(readChargeLog(dir / "elsewhere" / "2026-12-17T00-00-00_COM3.bdf.csv").rows.size(),
              1u);
    EXPECT_TRUE(reports.empty()) << reports.front();
}

TEST_F(ChargeLoggerTest, ALineAwayAtTheEndIsAGapUnlessTheProgramClosedItOnItsWayOut) {
    struct Case {
        const char* reason;
        ChargeStop stop;
        std::size_t gaps;
    };
    // The gap is dropped for one combination alone, a line closed and then the program's exit. A
    // lost device is a gap even at the exit, and so is a closed line when a new charge ends the
    // old one.
    for (const Case c : {Case{kLineClosedGap, ChargeStop::ProgramExit, 0},
                         Case{kDeviceLostGap, ChargeStop::ProgramExit, 1},
                         Case{kLineClosedGap, ChargeStop::NewCharge, 1}}) {
        SCOPED_TRACE(std::string(c.reason) + (c.stop == ChargeStop::NewCharge ? ", new" : ""));
        logger.onStartFrame(bytesOf(kStartFrame));
        sendStatus(2);
        logger.lineWentAway(c.reason);
        // No frame follows to close the gap, so it is still open when endCharge() has to decide
        // whether to keep it.
        nowMs += 3000;
        // The paths are taken while the charge runs. The rounds share a start time, so their logs
        // get different suffixes, and this saves spelling them out.
        const auto log = logger.currentLog();
        ASSERT_TRUE(log.has_value());
        logger.endCharge(c.stop);
        logger.waitForFiles();
        const auto sidecar = readSidecar(log->sidecar);
        EXPECT_EQ(sidecar.gaps.size(), c.gaps);
        EXPECT_EQ(sidecar.summary->gaps.size(), c.gaps);
    }
}

TEST_F(ChargeLoggerTest, CheckpointsReachTheSidecarEveryTenSeconds) {
    logger.onStartFrame(bytesOf(kStartFrame));
    sendStatus(19); // 9.5 s
    logger.tick();
    logger.waitForFiles();
    const auto json = logNamed("2026-12-17T00-00-00_COM3.json");
    // Half a second short of ten: the sidecar is there since the charge began, with a checkpoint
    // that counts no rows yet.
    EXPECT_EQ(readSidecar(json).checkpoint.rows, 0);
    sendStatus(1);
    logger.tick();
    logger.waitForFiles();
    // The twentieth frame lands on 10.0 s exactly, which is already enough, and the checkpoint
    // includes that row.
    EXPECT_EQ(readSidecar(json).checkpoint.rows, 20);
    EXPECT_FALSE(readSidecar(json).summary.has_value()) << "still running";
}

} // namespace
} // namespace brevant
