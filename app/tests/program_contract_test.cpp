// One stream of a charger's bytes through the three programs that stand on
// the board pipeline: the window, brevant-record (a child process) and
// brevant-replay's capture log. Each writes the same charge logs, as far as
// they do not depend on when the bytes arrived: the times, the capacity and
// energy integrated over them, and what the summary sums of those differ
// from program to program and from run to run, and so does the name each
// program gives the device (COM1, the device's base name, the capture's).

#include "chargelog/log_reader.h"
#include "chargelog/sidecar.h"
#include "program_test_support.h"
#include "record_program_fixture.h"
#include "replay_charge_log.h"
#include "same_charge_log.h"
#include "store/parameter_store.h"
#include "testing/charger_frames.h"
#include "testing/event_loop.h"
#include "testing/fake_charger.h"

#include <QPushButton>
#include <algorithm>
#include <map>

namespace brevant {
namespace {

namespace fs = std::filesystem;
using record::testing_support::countStartingWith;
using record::testing_support::eventsOf;
using testing::FakeCharger;
using testing::readFile;
using testing::waitFor;
using testing_support::chargesIn;
using testing_support::expectSameCharge;
using testing_support::LoggedCharge;
using testing_support::reasonsOf;

std::string statusFrame(int state, int error, int current, int voltage, int thermistor) {
    return testing::statusFrame(testing::hexDigit(state), testing::hexDigit(error), current,
                                voltage, thermistor);
}

// Two charges, told apart by their StartFrames' voltage codes; the first
// steps from Activation to Rapid (an internal-resistance estimate) and
// completes, the second runs until the program's end. Between the frames:
// noise, a StatusFrame whose current field is no number (the recorder
// rejects it, the log keeps it), and one cut short by an early CR.
const std::vector<std::string> kStream = {
    "I03E8\r",
    statusFrame(1, 0, 0x020, 0x300, 0x100),
    "noise\x01\xfe",
    statusFrame(1, 0, 0x021, 0x302, 0x101),
    statusFrame(2, 0, 0x300, 0x340, 0x102),
    "\n2012G404000100\r",
    "\n2002000400\r",
    "xx",
    statusFrame(2, 0, 0x2F0, 0x350, 0x103),
    statusFrame(2, 0, 0x2E0, 0x352, 0x103),
    statusFrame(3, 0, 0x040, 0x3A0, 0x104),
    "I0400\r",
    statusFrame(2, 0, 0x180, 0x360, 0x0FF),
    "noise",
    statusFrame(2, 0, 0x181, 0x362, 0x0FE),
    statusFrame(2, 0, 0x182, 0x364, 0x0FD),
};
constexpr std::int32_t kFirstStartCode = 0x3E8;
constexpr std::int32_t kSecondStartCode = 0x400;
// The pieces of the first charge and of the second.
constexpr std::size_t kSecondStart = 11;
// The unplug comes before the completion: after the frames the resistance
// estimate takes (a gap would cut its side short), and between two rows
// with a current, across which nothing may be integrated.
constexpr std::size_t kUnplugBefore = 10;

std::string bytesOf(std::size_t from, std::size_t to) {
    std::string bytes;
    for (std::size_t i = from; i < to; ++i) {
        bytes += kStream[i];
    }
    return bytes;
}

// The StatusFrames of the pieces in [from, to), as the log keeps them.
std::vector<std::string> framesOf(std::size_t from, std::size_t to) {
    std::vector<std::string> frames;
    for (std::size_t i = from; i < to; ++i) {
        if (kStream[i].front() == '\n') {
            frames.push_back(kStream[i].substr(1, kStream[i].size() - 2));
        }
    }
    return frames;
}

// The rows of the first charge before the unplug.
std::size_t rowsBeforeUnplug() {
    return framesOf(0, kUnplugBefore).size();
}

// The last StatusFrame of the pieces before `to`: once a program's log ends
// with it, the program has read them all.
std::string lastFrameBefore(std::size_t to) {
    return framesOf(0, to).back();
}

std::string lastRowIn(const fs::path& csv) {
    try {
        const auto rows = readChargeLog(csv).rows;
        return rows.empty() ? std::string() : rows.back().frame;
    } catch (const ChargeLogError&) {
        return {}; // not there yet
    }
}

// The replay's logs stand for what the stream holds: checked against the
// stream itself, so that three programs that all lost the same rows fail.
void expectTheStreamsCharges(const std::map<std::int32_t, LoggedCharge>& replay) {
    ASSERT_EQ(kStream[kSecondStart], "I0400\r");
    ASSERT_EQ(replay.size(), 2u);
    const struct {
        std::int32_t start;
        std::vector<std::string> frames;
        ChargeEndKind end;
    } expected[] = {
        {kFirstStartCode, framesOf(0, kSecondStart), ChargeEndKind::Completed},
        {kSecondStartCode, framesOf(kSecondStart, kStream.size()), ChargeEndKind::ProgramExit}};
    for (const auto& charge : expected) {
        SCOPED_TRACE(charge.start);
        const LoggedCharge& logged = replay.at(charge.start);
        std::vector<std::string> frames;
        for (const ChargeRow& row : logged.rows) {
            frames.push_back(row.frame);
        }
        EXPECT_EQ(frames, charge.frames);
        ASSERT_TRUE(logged.sidecar.summary.has_value());
        EXPECT_EQ(logged.sidecar.summary->end.kind, charge.end);
    }
    EXPECT_TRUE(replay.at(kFirstStartCode).sidecar.summary->internalResistance.has_value());
}

class ProgramContract : public testing_support::ProgramTest {
  protected:
    // A gain other than the default: every program converts with the
    // parameters of the one settings file, the replay given them.
    void SetUp() override {
        ProgramTest::SetUp();
        folder.writeSettings("REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Brevant\\Other]\n"
                             "\"GainI\"=hex:00,00,00,00,00,00,20,40\n\n");
        parameters = readChargeParametersFile(folder.settingsFile(), true);
        ASSERT_EQ(parameters.GainI, 8);
    }

    const fs::path link = root / "dev" / "serial" / "by-id" / "usb-Charger_Board_0001-if00-port0";
    const std::string recordLabel = "usb-Charger_Board_0001-if00-port0";

    // The window on the charger, Start clicked; `unplugged` runs between
    // the first kUnplugBefore pieces, once they are logged, and the rest.
    void runWindow(const std::function<void(FakeCharger&, BrevantProgram&)>& unplugged) {
        environment.chargesFolder = folder / "window";
        FakeCharger charger(link);
        BrevantProgram program(environment);
        MainWindow& window = program.mainWindow();
        window.show();
        auto* start = window.findChild<QPushButton*>("SpeedButton1");
        ASSERT_NE(start, nullptr);
        start->click();
        ASSERT_TRUE(program.link().port().isOpen()) << (reports.empty() ? "" : reports.front());
        charger.send(bytesOf(0, kUnplugBefore));
        auto logEndsWith = [&](const std::string& frame) {
            return waitFor([&] {
                const ChargeRow* row = program.chargeLogger()->latestRow();
                return row && row->frame == frame;
            });
        };
        ASSERT_TRUE(logEndsWith(lastFrameBefore(kUnplugBefore)));
        unplugged(charger, program);
        if (HasFatalFailure()) {
            return;
        }
        charger.send(bytesOf(kUnplugBefore, kStream.size()));
        ASSERT_TRUE(logEndsWith(lastFrameBefore(kStream.size())));
        EXPECT_TRUE(window.close());
    }

    std::vector<std::string> recordEvents() const { return eventsOf(readFile(recordOutput)); }
    bool recordSaid(const std::string& start) const {
        return countStartingWith(recordEvents(), recordLabel + " " + start) > 0;
    }
    std::vector<fs::path> recordLogs() const {
        const std::string start = recordLabel + " charge started: ";
        std::vector<fs::path> logs;
        for (const std::string& e : recordEvents()) {
            if (e.starts_with(start)) {
                logs.emplace_back(e.substr(start.size()));
            }
        }
        return logs;
    }

    // brevant-record on the charger's link, ended by SIGTERM; `unplugged` as
    // above.
    void runRecorder(const std::function<void(FakeCharger&)>& unplugged) {
        FakeCharger charger(link);
        testing::ChildProcess child(
            testing::ctestPath("RECORD_IN_CHILD_PATH"),
            {root.string(), "--device", link.string(), "--log-dir", (folder / "record").string()},
            recordOutput, recordErrors);
        ASSERT_TRUE(child.started());
        // Opened, and its input flushed: what is sent now is read.
        ASSERT_TRUE(waitFor([&] { return recordSaid(record::portOpenedText(link.string())); }))
            << readFile(recordOutput) << readFile(recordErrors);
        charger.send(bytesOf(0, kUnplugBefore));
        ASSERT_TRUE(waitFor([&] {
            const auto logs = recordLogs();
            return logs.size() == 1 && lastRowIn(logs[0]) == lastFrameBefore(kUnplugBefore);
        })) << readFile(recordOutput);
        unplugged(charger);
        if (HasFatalFailure()) {
            return;
        }
        charger.send(bytesOf(kUnplugBefore, kStream.size()));
        ASSERT_TRUE(waitFor([&] {
            const auto logs = recordLogs();
            return logs.size() == 2 && lastRowIn(logs[1]) == lastFrameBefore(kStream.size());
        })) << readFile(recordOutput);
        EXPECT_EQ(child.stop(SIGTERM), 0) << readFile(recordErrors);
    }

    std::map<std::int32_t, LoggedCharge> runReplay() {
        const std::string bytes = bytesOf(0, kStream.size());
        // The whole stream in one read: every frame cut in the same moment.
        const replay::LoggedReplay replay = replay::replayCaptureWithLog(
            {bytes.begin(), bytes.end()}, parameters, {0.5, bytes.size(), "."}, folder / "replay",
            "/captures/stream.bin");
        EXPECT_TRUE(replay.problems.empty()) << replay.problems.front();
        return chargesIn(folder / "replay");
    }

    ChargeParameters parameters;
    fs::path recordOutput = folder / "record.out";
    fs::path recordErrors = folder / "record.err";
};

TEST_F(ProgramContract, TheWindowTheRecorderAndTheReplayLogOneStreamAlike) {
    ASSERT_NO_FATAL_FAILURE(runWindow([](FakeCharger&, BrevantProgram&) {}));
    ASSERT_NO_FATAL_FAILURE(runRecorder([](FakeCharger&) {}));
    const auto replay = runReplay();
    expectTheStreamsCharges(replay);

    const struct {
        const char* program;
        std::map<std::int32_t, LoggedCharge> charges;
    } programs[] = {{"window", chargesIn(folder / "window")},
                    {"brevant-record", chargesIn(folder / "record")}};
    for (const auto& p : programs) {
        SCOPED_TRACE(p.program);
        ASSERT_EQ(p.charges.size(), replay.size());
        for (const auto& [start, charge] : replay) {
            SCOPED_TRACE(start);
            expectSameCharge(p.charges.at(start), charge);
            EXPECT_TRUE(p.charges.at(start).sidecar.gaps.empty());
        }
    }
}

// A board under a stable name, unplugged inside the first charge and
// plugged in again: the window and the recorder wait for it and go on in
// the same log, with a gap where it was away. The replay of the same bytes
// has no gap: its rows are the same, and the gap lies between the rows
// either side of the unplug.
TEST_F(ProgramContract, AnUnplugLeavesTheSameGapInTheWindowsAndTheRecordersLog) {
    ASSERT_NO_FATAL_FAILURE(runWindow([](FakeCharger& charger, BrevantProgram& program) {
        charger.unplug();
        ASSERT_TRUE(waitFor([&] { return program.link().port().waiting(); }));
        charger.plugIn();
        ASSERT_TRUE(waitFor([&] { return program.link().port().isOpen(); }));
    }));
    ASSERT_NO_FATAL_FAILURE(runRecorder([&](FakeCharger& charger) {
        charger.unplug();
        ASSERT_TRUE(waitFor([&] { return recordSaid(record::deviceLostText(link.string())); }))
            << readFile(recordOutput);
        charger.plugIn();
        ASSERT_TRUE(waitFor([&] { return recordSaid(record::deviceBackText(link.string())); }))
            << readFile(recordOutput);
    }));
    const auto replay = runReplay();
    expectTheStreamsCharges(replay);

    const struct {
        const char* program;
        std::map<std::int32_t, LoggedCharge> charges;
    } programs[] = {{"window", chargesIn(folder / "window")},
                    {"brevant-record", chargesIn(folder / "record")}};
    const auto before = rowsBeforeUnplug();
    for (const auto& p : programs) {
        SCOPED_TRACE(p.program);
        ASSERT_EQ(p.charges.size(), replay.size());
        for (const auto& [start, charge] : replay) {
            SCOPED_TRACE(start);
            expectSameCharge(p.charges.at(start), charge);
            EXPECT_TRUE(charge.sidecar.gaps.empty()) << "the replay's line is never away";
        }
        const LoggedCharge& first = p.charges.at(kFirstStartCode);
        ASSERT_EQ(reasonsOf(first.sidecar.gaps), std::vector<std::string>{kDeviceLostGap});
        ASSERT_EQ(reasonsOf(first.sidecar.summary->gaps), std::vector<std::string>{kDeviceLostGap});
        const ChargeGap& gap = first.sidecar.gaps[0];
        ASSERT_GT(first.rows.size(), before);
        EXPECT_LE(first.rows[before - 1].testTime, gap.start);
        EXPECT_LT(gap.start, gap.end);
        EXPECT_LE(gap.end, first.rows[before].testTime);
        // Nothing is integrated across the gap.
        EXPECT_EQ(first.rows[before].chargingCapacity, first.rows[before - 1].chargingCapacity);
        EXPECT_TRUE(p.charges.at(kSecondStartCode).sidecar.gaps.empty());
    }
}

} // namespace
} // namespace brevant
