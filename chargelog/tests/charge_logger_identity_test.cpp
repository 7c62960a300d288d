// Who a logged charge is: its id, the machine, the cell and the note; and
// the figures only the logger can give its summary (the frames that failed,
// the Vfull in force).

#include "charge_logger_fixture.h"
#include "chargelog/charge_log_error.h"

#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <unistd.h>

namespace brevant {
namespace {

using namespace charge_logger_testing;

// Sends frames to a logger and reads its sidecars back, to check what identifies a charge and
// which figures reach its summary. A StartFrame ends the charge before it, so a test gets several
// charges by repeating it. The start time in the file names stays the same here, so later charges
// are told apart by the suffixes -2 and -3. Sidecars are written behind the caller's back, which
// is why the fixture's readers wait for the files first.
const CellInfo kCellA17{"A17", "Blue 18650", "Li-ion", 2500, 3.6};
// A cell of which nothing but the id is known: the absent fields must come back from the sidecar
// as absent, not as empty texts or zeros.
const CellInfo kCellB2{"SN-0042", std::nullopt, std::nullopt, std::nullopt, std::nullopt};

class ChargeIdentityTest : public ChargeLoggerTest {
  protected:
    // The running charge's sidecar as it is on the disk now.
    ChargeSidecar sidecarOnDisk() {
        logger.waitForFiles();
        // For use while a charge is being logged, since currentLog() holds no value otherwise.
        return readSidecar(logger.currentLog()->sidecar);
    }
    ChargeSidecar endedSidecar(const std::string& name) {
        logger.waitForFiles();
        return readSidecar(logNamed(name));
    }
    // Makes a refusal comparable as text: a call that goes through gives "(no error)", which
    // matches no expected message. Exceptions of another type pass on to the test framework.
    std::string messageOf(const std::function<void()>& call) {
        try {
            call();
        } catch (const ChargeLogError& e) {
            return e.message();
        }
        return "(no error)";
    }
};

TEST_F(ChargeIdentityTest, EachChargeHasARandomIdOfItsOwnAndTheMachinesName) {
    logger.onStartFrame(bytesOf(kStartFrame));
    sendStatus(2);
    const ChargeSidecar first = sidecarOnDisk();
    logger.onStartFrame(bytesOf(kStartFrame));
    const ChargeSidecar second = sidecarOnDisk();

    // The fixed 4 is the UUID's version digit, and [89ab] is the digit whose top two bits are the
    // variant, 10. regex_match takes the whole text, so anything before or after the id fails too.
    const std::regex version4(
        "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    ASSERT_TRUE(first.chargeId && second.chargeId);
    EXPECT_TRUE(std::regex_match(*first.chargeId, version4)) << *first.chargeId;
    EXPECT_TRUE(std::regex_match(*second.chargeId, version4)) << *second.chargeId;
    EXPECT_NE(*first.chargeId, *second.chargeId);
    EXPECT_EQ(endedSidecar("2026-12-17T00-00-00_COM3.json").chargeId, first.chargeId)
        << "the summary keeps the id the charge started with";

    // One byte less than the buffer is offered, so that a name cut to fit still ends in a zero.
    char host[256] = {};
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    EXPECT_EQ(first.host, host);
    EXPECT_FALSE(first.host.empty());
}

TEST_F(ChargeIdentityTest, ACellToldDuringAChargeIsItsCellAndTheNextCharges) {
    logger.onStartFrame(bytesOf(kStartFrame));
    sendStatus(2);
    EXPECT_EQ(sidecarOnDisk().cell, std::nullopt);
    logger.setCell(kCellA17);
    EXPECT_EQ(sidecarOnDisk().cell, kCellA17) << "written again at once";

    logger.onStartFrame(bytesOf(kStartFrame));
    EXPECT_EQ(sidecarOnDisk().cell, kCellA17);
    EXPECT_EQ(endedSidecar("2026-12-17T00-00-00_COM3.json").cell, kCellA17);
    // The second charge began with A17 and ends with B2. The third takes over B2 at its start and
    // is then told that there is no cell, so what counts for a sidecar is the last cell told
    // before its charge ended.
    logger.setCell(kCellB2);
    logger.onStartFrame(bytesOf(kStartFrame));
    logger.setCell(std::nullopt);
    sendStatus(1);
    logger.endCharge(ChargeStop::ProgramExit);
    EXPECT_EQ(endedSidecar("2026-12-17T00-00-00_COM3-2.json").cell, kCellB2);
    EXPECT_EQ(endedSidecar("2026-12-17T00-00-00_COM3-3.json").cell, std::nullopt);
}

TEST_F(ChargeIdentityTest, ANoteBelongsToOneCharge) {
    logger.setNote("before the first"); // between charges: the next one's
    logger.onStartFrame(bytesOf(kStartFrame));
    EXPECT_EQ(sidecarOnDisk().note, "before the first");
    logger.setNote("cell warm after 20 min");
    EXPECT_EQ(sidecarOnDisk().note, "cell warm after 20 min");
    // Unlike the cell, the note is not carried over: the new charge begins with an empty one, and
    // the old charge keeps its last.
    logger.onStartFrame(bytesOf(kStartFrame));
    EXPECT_EQ(sidecarOnDisk().note, "");
    EXPECT_EQ(endedSidecar("2026-12-17T00-00-00_COM3.json").note, "cell warm after 20 min");
}

// A refused call must change neither the logger's own cell nor the running charge's sidecar, so
// both are compared after all five refusals.
TEST_F(ChargeIdentityTest, ACellOrNoteThatCouldNotBeReadBackIsRefusedAndTheOldOneStays) {
    logger.onStartFrame(bytesOf(kStartFrame));
    logger.setCell(kCellA17);
    logger.setNote("kept");
    CellInfo noId = kCellA17;
    noId.id.clear();
    CellInfo badName = kCellA17;
    // The byte 0xFF occurs nowhere in UTF-8.
    badName.name = "Blue \xFF";
    CellInfo longChemistry = kCellA17;
    longChemistry.chemistry = std::string(kIdentityTextMaxBytes + 1, 'c');
    CellInfo zeroCapacity = kCellA17;
    zeroCapacity.ratedCapacityMah = 0;
    EXPECT_EQ(messageOf([&] { logger.setCell(noId); }), "The cell's id is empty");
    EXPECT_EQ(messageOf([&] { logger.setCell(badName); }), "The cell's name is no UTF-8 text");
    EXPECT_EQ(messageOf([&] { logger.setCell(longChemistry); }),
              "The cell's chemistry is longer than 256 bytes");
    EXPECT_EQ(messageOf([&] { logger.setCell(zeroCapacity); }),
              "The cell's ratedCapacityMah is not a positive number");
    EXPECT_EQ(messageOf([&] { logger.setNote(std::string(kChargeNoteMaxBytes + 1, 'n')); }),
              "The note is longer than 65536 bytes");
    EXPECT_EQ(logger.cell(), kCellA17);
    const ChargeSidecar sidecar = sidecarOnDisk();
    EXPECT_EQ(sidecar.cell, kCellA17);
    EXPECT_EQ(sidecar.note, "kept");

    // The longest that is kept reads back.
    CellInfo longest = kCellA17;
    // The limits count bytes and are inclusive: 256 are kept here, where 257 were refused above.
    longest.id = std::string(kIdentityTextMaxBytes, 'i');
    logger.setCell(longest);
    logger.setNote(std::string(kChargeNoteMaxBytes, 'n'));
    EXPECT_EQ(sidecarOnDisk().cell, longest);
}

TEST_F(ChargeIdentityTest, ALogConvertedAgainKeepsTheIdentityOfTheChargeItWasMadeFrom) {
    ChargeSidecar original;
    original.chargeId = "0f8e3c2a-7b1d-4e5f-9a60-b1c2d3e4f5a6";
    original.host = "bench-7";
    original.cell = kCellB2;
    original.note = "as it was";
    // The logger's own cell differs from the original's, so that the checks can tell which of the
    // two the sidecar took.
    logger.setCell(kCellA17);
    logger.onStartFrame(bytesOf(kStartFrame));
    logger.keepIdentityOf(original);
    const ChargeSidecar again = sidecarOnDisk();
    EXPECT_EQ(again.chargeId, original.chargeId);
    EXPECT_EQ(again.host, "bench-7");
    EXPECT_EQ(again.cell, kCellB2);
    EXPECT_EQ(again.note, "as it was");
    // The kept identity ends with its charge: the next one gets a new id and the logger's own
    // cell, which keepIdentityOf() left as it was.
    logger.onStartFrame(bytesOf(kStartFrame));
    const ChargeSidecar next = sidecarOnDisk();
    EXPECT_NE(next.chargeId, original.chargeId);
    EXPECT_EQ(next.cell, kCellA17);
}

TEST_F(ChargeIdentityTest, FramesThatFailedAreCountedIntoTheRunningChargesSummary) {
    logger.frameFailed(); // no charge yet: nobody's
    logger.onStartFrame(bytesOf(kStartFrame));
    sendStatus(2);
    logger.frameFailed();
    logger.frameFailed();
    // Three failures were told, but the first came before the StartFrame, so the charge counts
    // two.
    EXPECT_EQ(logger.endCharge(ChargeStop::ProgramExit)->frameErrors, 2);
    EXPECT_EQ(endedSidecar("2026-12-17T00-00-00_COM3.json").summary->frameErrors, 2);
}

TEST_F(ChargeIdentityTest, TheVfullInForceFindsTheConstantVoltagePoint) {
    // With the default parameters, a StartFrame of 0x03C1 puts Vb at 4.2 V
    // (Vfull) for the same code, and at 4.126 V for 0x03B0.
    const std::string start = testing::startFrame("03C1");
    // The clock moves on half a second before each frame, so the rows after a StartFrame lie at
    // 0.5 s, 1.0 s, 1.5 s and so on.
    const auto sendRapid = [&](int count, int voltageCode) {
        for (int k = 0; k < count; ++k) {
            nowMs += 500;
            logger.onStatusFrame(bytesOf(statusFrame('2', '0', 0x0200, voltageCode, 0x0123)));
        }
    };
    logger.onStartFrame(bytesOf(start));
    sendRapid(2, 0x03B0);
    sendRapid(2, 0x03C1);
    // Asks for a summary in mid-charge, which does not end it. Rows three and four are the ones at
    // Vfull, so the point is the third row's time, 1.5 s.
    const auto fromTheStart = logger.accumulator()->summary(ChargeStop::ProgramExit);
    ASSERT_TRUE(fromTheStart.constantVoltage);
    EXPECT_EQ(fromTheStart.constantVoltage->testTime, 1.5);

    logger.onStartFrame(bytesOf(start));
    sendRapid(2, 0x03B0);
    EXPECT_FALSE(logger.accumulator()->summary(ChargeStop::ProgramExit).constantVoltage);
    // At 4.13 V in force, 4.126 V is near enough to count as full. The rows at 0.5 s and 1.0 s had
    // the same voltage but were judged by the old Vfull and are not looked at again, so the point
    // is the first row after the change, at 1.5 s.
    parameters.Vfull = 4.13;
    logger.parametersChanged();
    sendRapid(1, 0x03B0);
    const auto afterTheChange = logger.accumulator()->summary(ChargeStop::ProgramExit);
    ASSERT_TRUE(afterTheChange.constantVoltage);
    EXPECT_EQ(afterTheChange.constantVoltage->testTime, 1.5);
}

} // namespace
} // namespace brevant
