// Logs cut short are finished from their last checkpoint and the rows after
// it; live and finished logs are left alone.

#include "chargelog/charge_log_error.h"
#include "chargelog/csv_format.h"
#include "chargelog/interrupted_log_sweep.h"
#include "chargelog/interrupted_logs.h"
#include "chargelog/log_reader.h"
#include "chargelog/logged_charge.h"
#include "chargelog/sidecar.h"
#include "testing/same_summary.h"
#include "testing/temp_folder.h"
#include "testing/unprivileged.h"

#include <condition_variable>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/file.h>
#include <unistd.h>

namespace brevant {
namespace {

namespace fs = std::filesystem;
using testing::expectSameSummary;
using testing::readFile;
using testing::writeFile;

// Activation at 0.1 A, then Rapid at 0.6 A with the voltage rising, cut
// short before it completed; a row without a current in the middle.
std::vector<ChargeRow> chargeRows(int count) {
    std::vector<ChargeRow> rows;
    for (int i = 0; i < count; ++i) {
        ChargeRow row;
        row.testTime = 0.5 * (i + 1);
        row.unixTime = 1'800'000'000 + row.testTime;
        row.state = i < 6 ? 1 : 2;
        row.errorCode = 0;
        row.current = *row.state == 1 ? 0.1 : 0.6;
        row.voltage = 3.6 + 0.01 * i + (*row.state == 1 ? 0 : 0.075);
        if (i == 9) {
            row.current.reset();
        }
        row.frame = "row " + std::to_string(i);
        rows.push_back(row);
    }
    return rows;
}

struct Gap {
    int beforeRow; // the gap lies between this row and the one before
    ChargeGap gap;
};

// Vb reaches it, less the margin, at row 12.
constexpr double kChargeRowsFullVoltage = 3.8;
const CellInfo kCell{"A17", "Blue", "Li-ion", 2500, 3.6};

// A charge as its writer left it when it was killed: every row in the CSV
// (the last `tornBytes` of the file lost), the sidecar with the checkpoint
// taken after `checkpointRows` rows and no summary, the frames before it
// failing at every third row. Returns the summary the writer would have
// written had it ended the charge then, "interrupted".
class CutShortLog {
  public:
    CutShortLog(const fs::path& folder, const std::vector<ChargeRow>& rows,
                const std::vector<Gap>& gaps, std::size_t checkpointRows, std::size_t tornBytes = 0)
        : sidecar_(folder / "2026-12-17T08-00-00_COM1.json"),
          csv_(folder / "2026-12-17T08-00-00_COM1.bdf.csv") {
        ChargeAccumulator accumulator;
        accumulator.setFullVoltage(kChargeRowsFullVoltage);
        ChargeSidecar sidecar;
        sidecar.portLabel = "COM1";
        sidecar.chargeId = "0f8e3c2a-7b1d-4e5f-9a60-b1c2d3e4f5a6";
        sidecar.cell = kCell;
        sidecar.note = "cut short";
        std::string text = csvHeaderLine();
        for (std::size_t i = 0; i <= rows.size(); ++i) {
            if (i == checkpointRows) {
                sidecar.checkpoint = accumulator.checkpoint();
                sidecar.gaps = sidecar.checkpoint.gaps;
            }
            for (const Gap& g : gaps) {
                if (g.beforeRow == static_cast<int>(i)) {
                    accumulator.addGap(g.gap);
                }
            }
            if (i < checkpointRows && i % 3 == 0) {
                accumulator.addFrameError();
            }
            if (i < rows.size()) {
                ChargeRow row = rows[i];
                accumulator.addRow(row);
                appendCsvRow(text, row);
            }
        }
        text.resize(text.size() - tornBytes);
        writeFile(csv_, text);
        writeSidecarAtomically(sidecar_, sidecar);
        expected_ = accumulator.summary(ChargeStop::Interrupted);
    }

    const fs::path& sidecar() const { return sidecar_; }
    const fs::path& csv() const { return csv_; }
    const ChargeSummary& expected() const { return expected_; }

  private:
    fs::path sidecar_;
    fs::path csv_;
    ChargeSummary expected_;
};

struct CutCase {
    const char* name;
    std::size_t checkpointRows;
    std::vector<Gap> gaps;
    std::size_t tornBytes;
};

class FinishingACutShortLog : public ::testing::TestWithParam<CutCase> {};

TEST_P(FinishingACutShortLog, GivesTheSummaryOfEveryRowKept) {
    const CutCase& c = GetParam();
    testing::TempFolder folder;
    const std::vector<ChargeRow> rows = chargeRows(20);
    // A torn last line was never a row: the writer's summary without it.
    const std::vector<ChargeRow> kept(rows.begin(), rows.end() - (c.tornBytes > 0 ? 1 : 0));
    std::vector<Gap> gaps = c.gaps;
    const CutShortLog expected(folder.path() / "expected", kept, gaps, c.checkpointRows);
    const CutShortLog log(folder.path(), rows, gaps, c.checkpointRows, c.tornBytes);

    ASSERT_EQ(finishInterruptedLog(log.sidecar()), InterruptedLogOutcome::Finished);

    const ChargeSidecar finished = readSidecar(log.sidecar());
    ASSERT_TRUE(finished.summary.has_value());
    EXPECT_EQ(finished.summary->end.kind, ChargeEndKind::Interrupted);
    expectSameSummary(*finished.summary, expected.expected());
    EXPECT_TRUE(finished.summary->constantVoltage);
    EXPECT_EQ(finished.chargeId, "0f8e3c2a-7b1d-4e5f-9a60-b1c2d3e4f5a6");
    EXPECT_EQ(finished.cell, kCell);
    EXPECT_EQ(finished.note, "cut short");
    EXPECT_EQ(finishInterruptedLog(log.sidecar()), InterruptedLogOutcome::AlreadyFinished);
}

const ChargeGap kLineClosed{4.2, 9.0, "line closed"};

INSTANTIATE_TEST_SUITE_P(
    Checkpoints, FinishingACutShortLog,
    ::testing::Values(CutCase{"BeforeAnyRow", 0, {}, 0}, CutCase{"InTheMiddle", 11, {}, 0},
                      CutCase{"AfterTheLastRow", 20, {}, 0}, CutCase{"TornLastLine", 11, {}, 7},
                      // The writer puts a gap into the sidecar with a new
                      // checkpoint: the rows after it are not integrated
                      // across it.
                      CutCase{"AGapBeforeTheCheckpoint", 11, {{8, kLineClosed}}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FinishingALog, CountsTheCheckpointsRowsWithoutReadingThem) {
    // The rows before the checkpoint are in the checkpoint already: a line
    // among them that is no row (a disk that lost a block) does not keep the
    // summary from being finished, and its rows are not counted twice.
    testing::TempFolder folder;
    const CutShortLog log(folder.path(), chargeRows(20), {}, 11);
    std::string text = readFile(log.csv());
    const std::size_t secondRow = text.find('\n', text.find('\n') + 1) + 1;
    text.replace(secondRow, 3, "???");
    writeFile(log.csv(), text);

    ASSERT_EQ(finishInterruptedLog(log.sidecar()), InterruptedLogOutcome::Finished);
    expectSameSummary(*readSidecar(log.sidecar()).summary, log.expected());
}

TEST(FinishingALog, LeavesALogThatAnotherHoldsLocked) {
    testing::TempFolder folder;
    const CutShortLog log(folder.path(), chargeRows(20), {}, 11);
    const std::string before = readFile(log.sidecar());
    // The lock of another open file: to flock, that is a second program.
    const int writer = ::open(log.csv().c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(writer, LOCK_EX | LOCK_NB), 0);

    EXPECT_EQ(finishInterruptedLog(log.sidecar()), InterruptedLogOutcome::InUse);
    EXPECT_EQ(readFile(log.sidecar()), before);

    ::close(writer);
    EXPECT_EQ(finishInterruptedLog(log.sidecar()), InterruptedLogOutcome::Finished);
}

TEST(FinishingALog, ABadLineAfterTheCheckpointIsAProblemAndTheLogStaysAsItWas) {
    testing::TempFolder folder;
    const CutShortLog log(folder.path(), chargeRows(20), {}, 11);
    std::string text = readFile(log.csv());
    text.insert(text.rfind('\n', text.size() - 2) + 1, "not a row\n");
    writeFile(log.csv(), text);
    const std::string before = readFile(log.sidecar());

    try {
        finishInterruptedLog(log.sidecar());
        ADD_FAILURE() << "finished a log with a bad line";
    } catch (const ChargeLogError& e) {
        EXPECT_EQ(e.message().rfind(log.csv().string() + ", line 21: ", 0), 0u) << e.message();
    }
    EXPECT_EQ(readFile(log.sidecar()), before);
}

TEST(FinishingALog, ACheckpointOfMoreRowsThanTheLogHoldsIsAProblemAndTheLogStaysAsItWas) {
    const struct {
        const char* name;
        std::int64_t rows;
    } cases[] = {
        {"one row more", 21},
        {"far more", 1'000'000'000'000'000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempFolder folder;
        const CutShortLog log(folder.path(), chargeRows(20), {}, 20);
        ChargeSidecar sidecar = readSidecar(log.sidecar());
        sidecar.checkpoint.rows = c.rows;
        writeSidecarAtomically(log.sidecar(), sidecar);
        const std::string before = readFile(log.sidecar());
        try {
            finishInterruptedLog(log.sidecar());
            ADD_FAILURE() << "finished";
        } catch (const ChargeLogError& e) {
            EXPECT_EQ(e.message(), log.sidecar().string() +
                                       ": not a charge log sidecar: checkpoint.rows is " +
                                       std::to_string(c.rows) + ", and the log holds 20");
        }
        EXPECT_EQ(readFile(log.sidecar()), before);
    }
}

// A program killed between creating a log's CSV and writing its sidecar
// left the CSV alone.
class ALogWithoutSidecar : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string text = csvHeaderLine();
        for (ChargeRow row : chargeRows(8)) {
            accumulator.addRow(row);
            appendCsvRow(text, row);
        }
        writeFile(csv, text + "1.5,17"); // and a line it was cut off in
    }

    testing::TempFolder folder;
    fs::path charges = folder / "charges";
    fs::path csv = charges / "2026-12-17T08-00-00_ttyUSB0-2.bdf.csv";
    fs::path sidecar = charges / "2026-12-17T08-00-00_ttyUSB0-2.json";
    ChargeAccumulator accumulator;
};

TEST_F(ALogWithoutSidecar, IsFinishedWithTheSummaryOfItsRowsAndParametersUnknown) {
    const InterruptedLogSweepResult result = finishInterruptedLogs(charges);
    EXPECT_TRUE(result.problems.empty()) << result.problems[0];
    EXPECT_EQ(result.finished, std::vector<fs::path>{sidecar});

    const ChargeSidecar written = readSidecar(sidecar);
    EXPECT_FALSE(written.parametersKnown);
    EXPECT_EQ(written.portLabel, "ttyUSB0");
    EXPECT_FALSE(written.startVoltageCode.has_value());
    ASSERT_TRUE(written.summary.has_value());
    EXPECT_TRUE(written.summary->isFinal);
    expectSameSummary(*written.summary, accumulator.summary(ChargeStop::Interrupted));
    // Its CSV and the sidecar now open as any other log does.
    EXPECT_EQ(readLoggedCharge(csv).rows.size(), 8u);
    EXPECT_EQ(finishInterruptedLog(sidecar), InterruptedLogOutcome::AlreadyFinished);
}

TEST_F(ALogWithoutSidecar, IsLeftAloneUnlessItIsTheUsersOwnWithBrevantsHeaderAndFree) {
    const struct {
        const char* name;
        std::function<std::shared_ptr<void>(const fs::path& csv)> make;
        InterruptedLogOutcome outcome;
    } cases[] = {
        {"held by a running program",
         [](const fs::path& csv) {
             // The lock of another open file: to flock, that is a second
             // program.
             auto writer = std::shared_ptr<int>(new int(::open(csv.c_str(), O_WRONLY | O_CLOEXEC)),
                                                [](int* fd) {
                                                    ::close(*fd);
                                                    delete fd;
                                                });
             EXPECT_EQ(::flock(*writer, LOCK_EX | LOCK_NB), 0);
             return writer;
         },
         InterruptedLogOutcome::InUse},
        {"another user's",
         [](const fs::path& csv) {
             const testing::UnprivilegedUser other = testing::unprivilegedUser();
             EXPECT_EQ(::chown(csv.c_str(), other.uid, other.gid), 0);
             return nullptr;
         },
         InterruptedLogOutcome::NotBrevants},
        {"with a header cut short",
         [](const fs::path& csv) {
             writeFile(csv, csvHeaderLine().substr(0, 20));
             return nullptr;
         },
         InterruptedLogOutcome::NotBrevants},
        {"with another header",
         [](const fs::path& csv) {
             writeFile(csv, "Time,Volts\n1,4.1\n");
             return nullptr;
         },
         InterruptedLogOutcome::NotBrevants},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Nothing of the case before, the owner it gave the CSV neither.
        fs::remove(csv);
        fs::remove(sidecar);
        SetUp();
        const auto kept = c.make(csv);
        EXPECT_EQ(finishLogWithoutSidecar(csv), c.outcome);
        EXPECT_TRUE(finishInterruptedLogs(charges).finished.empty());
        EXPECT_FALSE(fs::exists(sidecar));
    }
}

TEST_F(ALogWithoutSidecar, ThatIsALinkIsPassedOverBySweeps) {
    const fs::path elsewhere = folder / "elsewhere" / csv.filename();
    fs::create_directories(elsewhere.parent_path());
    fs::rename(csv, elsewhere);
    fs::create_symlink(elsewhere, csv);

    const InterruptedLogSweepResult result = finishInterruptedLogs(charges);
    EXPECT_TRUE(result.finished.empty());
    EXPECT_TRUE(result.problems.empty());
    EXPECT_FALSE(fs::exists(sidecar));
    EXPECT_FALSE(fs::exists(sidecarPathOf(elsewhere)));
}

// A folder of logs in every condition.
class LogsFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        const CutShortLog log(charges / "cut", chargeRows(20), {}, 11);
        fs::rename(log.sidecar(), cutShort);
        fs::rename(log.csv(), fs::path(cutShort).replace_extension(".bdf.csv"));

        const CutShortLog done(charges / "done", chargeRows(5), {}, 5);
        ChargeSidecar sidecar = readSidecar(done.sidecar());
        sidecar.summary = done.expected();
        sidecar.summary->end = {ChargeEndKind::ProgramExit, 0};
        writeSidecarAtomically(finished, sidecar);
        fs::rename(done.csv(), fs::path(finished).replace_extension(".bdf.csv"));

        writeFile(broken, "{ not json");
        writeFile(fs::path(broken).replace_extension(".bdf.csv"), csvHeaderLine());
        writeFile(charges / "notes.json", "{}"); // no CSV beside it
        writeFile(charges / "export.csv", "a,b\n");
        fs::remove_all(charges / "cut");
        fs::remove_all(charges / "done");
    }

    testing::TempFolder folder;
    fs::path charges = folder / "charges";
    fs::path cutShort = charges / "2026-12-17T08-00-00_COM1.json";
    fs::path finished = charges / "2026-12-16T08-00-00_COM1.json";
    fs::path broken = charges / "2026-12-15T08-00-00_COM1.json";
};

TEST_F(LogsFolder, ASweepFinishesTheCutShortOnesAndNamesTheBrokenOnes) {
    const std::string finishedBefore = readFile(finished);

    const InterruptedLogSweepResult result = finishInterruptedLogs(charges);

    EXPECT_EQ(result.finished, std::vector<fs::path>{cutShort});
    ASSERT_EQ(result.problems.size(), 1u);
    EXPECT_NE(result.problems[0].find(broken.string()), std::string::npos) << result.problems[0];
    EXPECT_EQ(readSidecar(cutShort).summary->end.kind, ChargeEndKind::Interrupted);
    EXPECT_EQ(readFile(finished), finishedBefore);
    EXPECT_EQ(readFile(charges / "notes.json"), "{}");
}

TEST_F(LogsFolder, ASweepAskedToStopFinishesNothing) {
    const InterruptedLogSweepResult result = finishInterruptedLogs(charges, [] { return true; });
    EXPECT_TRUE(result.finished.empty());
    EXPECT_FALSE(readSidecar(cutShort).summary.has_value());
}

TEST_F(LogsFolder, ASweepOnItsThreadTellsWhatItDid) {
    std::mutex mutex;
    std::condition_variable told;
    std::optional<InterruptedLogSweepResult> result;
    // At the normal priority: an idle thread may wait out the whole test on
    // a loaded machine.
    const InterruptedLogSweep sweep(
        charges,
        [&](const InterruptedLogSweepResult& r) {
            std::lock_guard<std::mutex> lock(mutex);
            result = r;
            told.notify_one();
        },
        InterruptedLogSweep::Priority::Normal);
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(told.wait_for(lock, std::chrono::seconds(30), [&] { return result.has_value(); }));
    EXPECT_EQ(result->finished, std::vector<fs::path>{cutShort});
}

TEST(InterruptedLogSweepFolder, AMissingFolderHasNoLogsAndNoProblem) {
    testing::TempFolder folder;
    const InterruptedLogSweepResult result = finishInterruptedLogs(folder / "never made");
    EXPECT_TRUE(result.finished.empty());
    EXPECT_TRUE(result.problems.empty());
}

} // namespace
} // namespace brevant
