// A charge the charger reports completed (or failed) is summed up then, in
// the sidecar and to the observer, and once more, final, at its real end;
// its frames go on into the same log in between.

#include "charge_logger_fixture.h"
#include "chargelog/charge_log_listing.h"
#include "chargelog/interrupted_logs.h"
#include "chargelog/log_reader.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace brevant {
namespace {

using namespace charge_logger_testing;

// State digit a completed status frame carries. In these tests 2 means charging and 4 an error,
// which counts as an end only when its error number is not 0.
constexpr int kCompleted = 3;

// Keeps a copy of each summary the logger tells: reported fills while the charge still runs, ended
// once it is over. The tests hold these copies against the sidecar on disk.
class ChargeLoggerCompletion : public ChargeLoggerTest {
  protected:
    ChargeLoggerCompletion() {
        logger.setReportedEndObserver(
            [this](const ChargeSidecar& sidecar, const std::optional<ChargeLogPaths>& log) {
                // The summary is taken unchecked, so the logger must have filled it in before it
                // calls either observer.
                reported.push_back(*sidecar.summary);
                EXPECT_TRUE(log.has_value());
            });
        logger.setChargeEndObserver(
            [this](const ChargeSidecar& sidecar, const std::optional<ChargeLogPaths>&) {
                ended.push_back(*sidecar.summary);
            });
    }

    // The logger outlives the lists: it ends the last charge as it goes.
    ~ChargeLoggerCompletion() override {
        logger.setReportedEndObserver({});
        logger.setChargeEndObserver({});
    }

    // Waits for the logger's file work first, or the read might find an earlier sidecar. The name
    // follows from the fixture's fixed local time and port, and stays that of the test's first
    // charge after a second one has begun.
    ChargeSidecar sidecarOnDisk() {
        logger.waitForFiles();
        return readSidecar(logNamed("2026-12-17T00-00-00_COM3.json"));
    }

    std::vector<ChargeSummary> reported;
    std::vector<ChargeSummary> ended;
};

// Takes one charge through charging, the first completed frame and two top-ups to the start frame
// that ends it, and at each stage compares the sidecar with what the observers were told.
TEST_F(ChargeLoggerCompletion, IsSummedUpAtTheFirstReportAndOnceMoreAtTheRealEnd) {
    logger.onStartFrame(bytesOf(kStartFrame));
    sendStatus(6);
    EXPECT_FALSE(sidecarOnDisk().summary.has_value()) << "still charging";
    sendStatus(1, kCompleted, 0x0010);

    ASSERT_EQ(reported.size(), 1u);
    const ChargeSidecar atReport = sidecarOnDisk();
    ASSERT_TRUE(atReport.summary.has_value());
    EXPECT_FALSE(atReport.summary->isFinal);
    EXPECT_EQ(chargeEndText(atReport.summary->end), "completed");
    // Six charging frames and the completed one make 7 rows; at half a second each from the start
    // frame, that is 7 x 0.5 = 3.5 s.
    EXPECT_EQ(atReport.summary->rows, 7);
    EXPECT_EQ(atReport.summary->durationSeconds, 3.5);
    ASSERT_TRUE(atReport.summary->atCompletion.has_value());
    // At the report the completion figures and the running ones are the same; they part only as
    // later frames add to the charge.
    EXPECT_EQ(atReport.summary->atCompletion->capacityAh, atReport.summary->capacityAh);
    EXPECT_EQ(atReport.summary->atCompletion->durationSeconds, 3.5);
    EXPECT_EQ(atReport.summary->atCompletion->states, atReport.summary->states);
    EXPECT_EQ(atReport.checkpoint.rows, 7) << "the sweep resumes from the report on";
    EXPECT_EQ(reported[0].capacityAh, atReport.summary->capacityAh);
    EXPECT_FALSE(reported[0].isFinal);
    const ChargeLogEntry listed = chargeLogEntry(logNamed("2026-12-17T00-00-00_COM3.bdf.csv"));
    EXPECT_EQ(listed.endReason, "completed");
    EXPECT_EQ(listed.capacityMah, atReport.summary->capacityMah);

    // The charger says so at every frame, then tops the battery up twice.
    sendStatus(10, kCompleted, 0x0010);
    sendStatus(8, 2);
    sendStatus(4, kCompleted, 0x0010);
    sendStatus(8, 2);
    sendStatus(4, kCompleted, 0x0010);
    // The state leaves completed and returns to it twice, but the end is still the same one, so no
    // new summary is told.
    EXPECT_EQ(reported.size(), 1u) << "told once, not at every frame";
    EXPECT_TRUE(ended.empty());
    EXPECT_FALSE(sidecarOnDisk().summary->isFinal);

    logger.onStartFrame(bytesOf(kStartFrame)); // a new charge
    // The start frame closes the old charge through the end observer alone; reported must not
    // grow.
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(reported.size(), 1u);
    const ChargeSidecar atEnd = sidecarOnDisk();
    ASSERT_TRUE(atEnd.summary.has_value());
    EXPECT_TRUE(atEnd.summary->isFinal);
    EXPECT_EQ(chargeEndText(atEnd.summary->end), "completed");
    // 7 rows up to the report, then 10 + 8 + 4 + 8 + 4 = 34 more.
    EXPECT_EQ(atEnd.summary->rows, 41);
    EXPECT_GT(atEnd.summary->capacityAh, atReport.summary->capacityAh) << "the top-ups";
    EXPECT_EQ(atEnd.summary->atCompletion, atReport.summary->atCompletion);
    EXPECT_EQ(ended[0].capacityAh, atEnd.summary->capacityAh);
    EXPECT_EQ(readChargeLog(logNamed("2026-12-17T00-00-00_COM3.bdf.csv")).rows.size(), 41u)
        << "every frame after the report in the same log";
}

// Each case is a charge of its own, and a summary is told only when the end differs from the last
// one told. Three completed frames followed by three with error 5 give two reports, while the
// completion figures stay those of completing. After error 2 it is the other way round: completing
// later replaces the figures taken at the error.
TEST_F(ChargeLoggerCompletion, IsSummedUpAgainOnlyWhenTheChargerSaysAnotherEnd) {
    struct Frames {
        int count;
        int state;
        int error;
    };
    struct Case {
        const char* name;
        std::vector<Frames> frames;
        std::vector<std::string> reports; // the end of each summary told
        const char* atCompletion;         // the end the figures were taken at
    };
    const Case cases[] = {
        {"an error after completing",
         {{2, 2, 0}, {3, kCompleted, 0}, {3, 4, 5}},
         {"completed", "error 5 Full Timeout Error"},
         "completed"},
        {"completed after an error it recovered from",
         {{2, 2, 0}, {3, 4, 2}, {2, 2, 0}, {3, kCompleted, 0}},
         {"error 2 Current Error", "completed"},
         "completed"},
        {"an error it never recovered from",
         {{2, 1, 0}, {5, 4, 3}},
         {"error 3 Activation Timeout Error"},
         "error 3 Activation Timeout Error"},
        {"no word on the end", {{4, 2, 0}, {2, 4, 0}}, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the previous case's summaries. The start frame below then ends that case's charge,
        // which goes to ended and is not looked at here.
        reported.clear();
        logger.onStartFrame(bytesOf(kStartFrame));
        for (const Frames& f : c.frames) {
            sendStatus(f.count, f.state, 0x0100, f.error);
        }
        std::vector<std::string> told;
        for (const ChargeSummary& summary : reported) {
            told.push_back(chargeEndText(summary.end));
        }
        EXPECT_EQ(told, c.reports);
        // The fixture's local time stands still, so later cases want a name already taken and get
        // another; the logger has to be asked which.
        const auto log = logger.currentLog();
        ASSERT_TRUE(log.has_value());
        logger.waitForFiles();
        const ChargeSidecar running = readSidecar(log->sidecar);
        // Has to stop the case on a mismatch, since reports.back() below needs a non-empty list.
        // The last case, state 4 with error 0, has neither reports nor a summary.
        ASSERT_EQ(running.summary.has_value(), !c.reports.empty());
        if (running.summary) {
            EXPECT_EQ(chargeEndText(running.summary->end), c.reports.back());
            ASSERT_TRUE(running.summary->atCompletion.has_value());
            EXPECT_EQ(chargeEndText(running.summary->atCompletion->end), c.atCompletion);
        }
    }
}

TEST_F(ChargeLoggerCompletion, ALogLeftAfterTheReportIsFinishedWithTheCompletionKept) {
    logger.onStartFrame(bytesOf(kStartFrame));
    sendStatus(6);
    sendStatus(2, kCompleted, 0x0010);
    sendStatus(6, 2); // a top-up, then the program is killed
    logger.tick();    // the rows reach the file, as they do every second
    logger.waitForFiles();
    // The yardstick: what the live accumulator gives if the charge is cut off now, to compare with
    // the summary rebuilt from the files alone.
    const ChargeSummary wouldHaveEnded = logger.accumulator()->summary(ChargeStop::Interrupted);
    // What a killed program leaves: its files as they are, unlocked.
    const std::filesystem::path left = dir / "left";
    std::filesystem::create_directories(left);
    for (const char* name : {"2026-12-17T00-00-00_COM3.bdf.csv", "2026-12-17T00-00-00_COM3.json"}) {
        // The running logger still holds the lock on its own CSV; a copy is a separate file that
        // does not share it.
        std::filesystem::copy_file(logNamed(name), left / name);
    }
    const std::filesystem::path sidecar = left / "2026-12-17T00-00-00_COM3.json";
    ASSERT_FALSE(readSidecar(sidecar).summary->isFinal);

    ASSERT_EQ(finishInterruptedLog(sidecar), InterruptedLogOutcome::Finished);
    const ChargeSidecar finished = readSidecar(sidecar);
    ASSERT_TRUE(finished.summary.has_value());
    EXPECT_TRUE(finished.summary->isFinal);
    // The last frames were charging again and the log was cut off, yet the end stays the one the
    // charger reported.
    EXPECT_EQ(chargeEndText(finished.summary->end), "completed");
    // 6 charging, 2 completed and 6 top-up frames: the rows after the report count too.
    EXPECT_EQ(finished.summary->rows, 14);
    // Compared exactly, so picking up from the files must reach the very same double as the
    // uninterrupted run.
    EXPECT_EQ(finished.summary->capacityAh, wouldHaveEnded.capacityAh);
    EXPECT_EQ(finished.summary->atCompletion, wouldHaveEnded.atCompletion);
    ASSERT_TRUE(finished.summary->atCompletion.has_value());
    EXPECT_LT(finished.summary->atCompletion->capacityAh, finished.summary->capacityAh);
    EXPECT_EQ(finishInterruptedLog(sidecar), InterruptedLogOutcome::AlreadyFinished);
}

} // namespace
} // namespace brevant
