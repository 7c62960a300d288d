// The charge logs of brevant-replay: a capture's, written as the program
// writes them, and a charge log converted again from its frames.

#include "chargelog/charge_logger.h"
#include "chargelog/log_reader.h"
#include "chargelog/sidecar.h"
#include "charger/decoded_status_frame.h"
#include "log_reconversion.h"
#include "replay_charge_log.h"
#include "replay_session.h"
#include "testing/charger_frames.h"
#include "testing/temp_folder.h"
#include "testing/unprivileged.h"

#include <cmath>
#include <gtest/gtest.h>
#include <span>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace brevant::replay {
namespace {

using testing::readFile;

using testing::bytesOf;
using testing::statusFrame;

// Gathers the CSV logs of a folder and leaves out whatever else lies there, such as the sidecars.
// A directory iterator gives its entries in no set order, so the paths are sorted; as the names
// begin with the start time, the earlier charge comes first and a test may index the result.
std::vector<std::filesystem::path> logsIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> logs;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().string().ends_with(".bdf.csv")) {
            logs.push_back(entry.path());
        }
    }
    std::sort(logs.begin(), logs.end());
    return logs;
}

// 2026-12-17 09:30:00 UTC.
constexpr std::int64_t kOldStartUnixMs = 1'797'499'800'000;

// The broken-down start that the logger's clock hands out, the same on a machine in any time zone.
// tm_year counts from 1900 and tm_mon from 0, so 126 and 11 mean December 2026.
std::tm oldLocalStart() {
    std::tm start{};
    start.tm_year = 126;
    start.tm_mon = 11;
    start.tm_mday = 17;
    start.tm_hour = 9;
    start.tm_min = 30;
    return start;
}

// A charge as the program logs it, on a clock the test sets: the device lost
// between two rows, GainI changed from 4 to 8 in the very millisecond of a
// row, the line closed (Start) in the millisecond of another, a frame the
// recorder would reject, and the device lost again until the program's exit.
ChargeLogPaths writeOldLog(const std::filesystem::path& folder) {
    // The clock's lambdas read this variable by reference, so time stands still until at() moves
    // it. Two calls without an at() between them fall in the same millisecond.
    std::int64_t nowMs = 0;
    ChargeParameters parameters = defaultChargeParameters();
    ChargeLogSetup setup;
    setup.folder = folder;
    setup.programVersion = "the old one";
    // The system clock is set 1.234 s forward while the device is away: the
    // Unix times are not the start's plus the test times.
    setup.clock = {[&] { return nowMs; },
                   [&] { return kOldStartUnixMs + nowMs + (nowMs > 3500 ? 1234 : 0); },
                   [](std::int64_t) { return oldLocalStart(); }};
    ChargeLogger logger(setup, parameters,
                        [](const std::string& problem) { ADD_FAILURE() << problem; });
    logger.setPort("COM3", "/dev/ttyUSB0");
    // Rounds instead of truncating, so that a product just below a whole millisecond does not lose
    // one.
    auto at = [&](double seconds) { nowMs = std::llround(seconds * 1000); };
    auto row = [&](double seconds, const std::string& frame) {
        at(seconds);
        logger.onStatusFrame(bytesOf(frame));
    };
    at(0);
    logger.onStartFrame(bytesOf("I03E8\r"));
    // There is a current log only once the StartFrame has begun the charge. The paths are copied
    // here because the logger is gone when the caller uses them.
    const ChargeLogPaths paths = *logger.currentLog();
    row(1.0, statusFrame('1', '0', 0x100));
    row(2.0, statusFrame('2', '0', 0x200));
    row(3.0, statusFrame('2', '0', 0x210));
    // The first gap runs from here to the next row, 3.5 s to 7.25 s.
    at(3.5);
    logger.lineWentAway(kDeviceLostGap);
    row(7.25, statusFrame('2', '0', 0x220));
    row(8.25, statusFrame('2', '0', 0x230));
    // The row at 8.25 s is already logged with GainI 4 and the clock has not moved, so the change
    // carries that row's own time. The first row converted with 8 is the one at 9.25 s.
    parameters.GainI = 8;
    logger.parametersChanged();
    row(9.25, statusFrame('2', '0', 0x240));
    // The G is no hex digit, yet the frame still becomes a row. It is one of the nine the fixture
    // counts.
    row(10.25, "\n2012G404000100\r");
    row(11.25, statusFrame('3', '0', 0x050));
    // No at() comes before this, so the second gap starts at 11.25 s, the time of the row just
    // written, and ends with the row at 15 s.
    logger.lineWentAway(kLineClosedGap);
    row(15.0, statusFrame('3', '0', 0x040));
    // The third gap has no row after it. It stays open until the charge ends at 20 s, so the rows
    // alone could not tell a conversion about its end.
    at(15.5);
    logger.lineWentAway(kDeviceLostGap);
    at(20.0);
    logger.endCharge(ChargeStop::ProgramExit);
    // The fixture reads both files as soon as this function returns, so they must be complete by
    // then.
    logger.waitForFiles();
    return paths;
}

// Writes a fresh old log for each test, in a folder of the test's own, and offers the conversion
// the tests share. The work is done in SetUp because a fatal assertion cannot be used in a
// constructor.
class ChargeLogConvertedAgain : public ::testing::Test {
  protected:
    void SetUp() override {
        old = writeOldLog(folder / "old");
        // Three gaps (3.5 to 7.25 s, 11.25 to 15 s, 15.5 to 20 s), one change of GainI and nine
        // rows. If the logger dropped one of them, old and new log could agree without the case
        // being tested.
        const ChargeSidecar sidecar = readSidecar(old.sidecar);
        // What the conversions below must keep is really there.
        ASSERT_EQ(sidecar.gaps.size(), 3u);
        ASSERT_EQ(sidecar.parameterChanges.size(), 1u);
        ASSERT_EQ(readChargeLog(old.csv).rows.size(), 9u);
    }

    // Without parameters the conversion goes by those recorded with the log; given ones replace
    // them. The message after the check is evaluated only when the check fails, so front() is not
    // called on an empty list.
    ReconvertedLog convert(const std::optional<ChargeParameters>& parameters,
                           const std::filesystem::path& into) {
        ReconvertedLog log =
            reconvertCharge(readLoggedCharge(old.csv, readFile(old.csv)), parameters, into);
        EXPECT_TRUE(log.problems.empty()) << log.problems.front();
        return log;
    }

    testing::TempFolder folder;
    ChargeLogPaths old;
};

// The strictest case: with nothing changed, the CSV must come out the same byte for byte, which
// covers rows, number formatting and times at once. The sidecars are compared as JSON text after
// the one field that must differ is made equal.
TEST_F(ChargeLogConvertedAgain, WithItsRecordedParametersItIsTheSameLogAgain) {
    const ReconvertedLog again = convert(std::nullopt, folder / "new");
    EXPECT_EQ(again.csv, folder / "new" / "2026-12-17T09-30-00_COM3.bdf.csv");
    EXPECT_EQ(readFile(again.csv), readFile(old.csv));
    const ChargeSidecar before = readSidecar(old.sidecar);
    ChargeSidecar after = readSidecar(sidecarPathOf(again.csv));
    EXPECT_EQ(after.programVersion, BREVANT_VERSION) << "written by the replay";
    // The old log names "the old one" as its program and the new one this build's version, so the
    // field is levelled before the comparison.
    after.programVersion = before.programVersion;
    EXPECT_EQ(sidecarJson(after), sidecarJson(before));
}

// Compares the logs row by row: what was measured or received must be unchanged, and what is
// computed from GainI must scale with it.
TEST_F(ChargeLogConvertedAgain, OtherParametersConvertTheFramesAndKeepTimesCodesAndGaps) {
    ChargeParameters halfGain = defaultChargeParameters();
    halfGain.GainI = 2; // the log had 4, then 8 from 8.25 s on
    const ReconvertedLog again = convert(halfGain, folder / "new");
    const auto before = readChargeLog(old.csv).rows;
    const auto after = readChargeLog(again.csv).rows;
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        SCOPED_TRACE(before[i].frame);
        EXPECT_EQ(after[i].testTime, before[i].testTime);
        // After the clock's shift the Unix time is no longer the start plus the test time. A
        // conversion that recomputed it would be 1.234 s off from the fourth row on.
        EXPECT_EQ(after[i].unixTime, before[i].unixTime);
        EXPECT_EQ(after[i].frame, before[i].frame);
        EXPECT_EQ(after[i].state, before[i].state);
        EXPECT_EQ(after[i].errorCode, before[i].errorCode);
        EXPECT_EQ(after[i].currentCode, before[i].currentCode);
        EXPECT_EQ(after[i].voltageCode, before[i].voltageCode);
        EXPECT_EQ(after[i].stepCount, before[i].stepCount);
        EXPECT_EQ(after[i].voltage, before[i].voltage) << "the StartFrame's correction as before";
        // Current goes with the inverse of GainI: 4 to 2 doubles it, 8 to 2 makes it four times as
        // large. The row at 8.25 s still counts as 4, since it was written before the change in
        // that millisecond.
        const double gainRatio = before[i].testTime <= 8.25 ? 2 : 4;
        // Fatal on a mismatch, because the new row's current is dereferenced below once the old
        // row is known to have one.
        ASSERT_EQ(after[i].current.has_value(), before[i].current.has_value());
        if (before[i].current) {
            // Multiplying a double by 2 or 4 changes only its exponent, so exact equality can be
            // asked for here, and for the doubled capacities below.
            EXPECT_EQ(*after[i].current, *before[i].current * gainRatio);
        }
    }
    // Nothing is integrated across the gaps before 7.25 s and 15 s, and
    // until GainI changed, every capacity is twice the old one.
    EXPECT_EQ(after[3].chargingCapacity, after[2].chargingCapacity);
    // Row 8 is the one at 15 s and row 7 the one at 11.25 s, on either side of the closed line.
    EXPECT_EQ(after[8].chargingCapacity, after[7].chargingCapacity);
    // Rows 0 to 4 end at 8.25 s. From row 5 on the current is four times the old one, so the sums
    // no longer stand in a fixed ratio.
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(*after[i].chargingCapacity, *before[i].chargingCapacity * 2) << i;
    }

    const ChargeSidecar recorded = readSidecar(old.sidecar);
    const ChargeSidecar sidecar = readSidecar(sidecarPathOf(again.csv));
    EXPECT_EQ(sidecar.parameters.GainI, 2);
    EXPECT_TRUE(sidecar.parameterChanges.empty()) << "the given parameters hold throughout";
    ASSERT_EQ(sidecar.gaps.size(), recorded.gaps.size());
    for (std::size_t i = 0; i < recorded.gaps.size(); ++i) {
        EXPECT_EQ(sidecar.gaps[i].start, recorded.gaps[i].start);
        EXPECT_EQ(sidecar.gaps[i].end, recorded.gaps[i].end);
        EXPECT_EQ(sidecar.gaps[i].reason, recorded.gaps[i].reason);
    }
    EXPECT_EQ(sidecar.startVoltageCode, 0x3E8);
    EXPECT_EQ(sidecar.portLabel, "COM3");
    EXPECT_EQ(sidecar.devicePath, "/dev/ttyUSB0");
    ASSERT_TRUE(sidecar.summary.has_value());
    // The last row is at 15 s but the charge ended at 20 s with the program's exit, so the end has
    // to come from the recorded summary.
    EXPECT_EQ(sidecar.summary->end, recorded.summary->end);
}

// The converted log would get the very name of its source, so it takes the suffix -2 and the
// source keeps its contents.
TEST_F(ChargeLogConvertedAgain, InItsOwnFolderTheOldLogStays) {
    const std::string oldText = readFile(old.csv);
    const ReconvertedLog again = convert(std::nullopt, folder / "old");
    EXPECT_EQ(again.csv, folder / "old" / "2026-12-17T09-30-00_COM3-2.bdf.csv");
    EXPECT_EQ(readFile(old.csv), oldText);
}

// The name "charge" holds no date, so the start must come from the rows: the first one's Unix time
// less its test time of 1 s. The port label still comes from the sidecar, which is renamed along
// with the log.
TEST_F(ChargeLogConvertedAgain, ARenamedLogTakesItsStartFromTheRows) {
    const std::filesystem::path renamed = folder / "renamed" / "charge.bdf.csv";
    testing::writeFile(renamed, readFile(old.csv));
    testing::writeFile(folder / "renamed" / "charge.json", readFile(old.sidecar));
    const ReconvertedLog again =
        reconvertCharge(readLoggedCharge(renamed, readFile(renamed)), std::nullopt, folder / "new");
    // The expected name is built in the machine's own time zone, unlike the other tests' fixed
    // 09-30-00, which the old file name supplies.
    const std::time_t start = kOldStartUnixMs / 1000;
    std::tm local{};
    ::localtime_r(&start, &local);
    EXPECT_EQ(again.csv.filename(), chargeLogStem(local, "COM3") + ".bdf.csv");
}

// A sidecar's label is whatever its writer put there: the new log's name is
// made of it only as far as the port labels' alphabet goes. The folder each
// label's path would pass through is there, so that a name that is not
// reduced really goes elsewhere.
TEST_F(ChargeLogConvertedAgain, ALabelFromTheSidecarNeverLeadsOutOfTheLogFolder) {
    struct Case {
        const char* label;
        const char* passedThrough; // a folder under the log folder
        const char* reduced;
    };
    // Unreduced, the first label would give logs/2026-12-17T09-30-00_x/../../esc/pwn, which climbs
    // out of logs and ends in base/esc. The second would end in a folder below logs. Reduced, the
    // slashes become underscores and the dots may stay, as the name is then a single path
    // component.
    const Case cases[] = {
        {"x/../../esc/pwn", "2026-12-17T09-30-00_x", "x_.._.._esc_pwn"},
        {"sub/pwn", "2026-12-17T09-30-00_sub", "sub_pwn"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A folder for each case, so that the logs of one cannot change the names or the emptiness
        // checks of the other.
        const std::filesystem::path base = folder / c.reduced;
        const std::filesystem::path logs = base / "logs";
        std::filesystem::create_directories(logs / c.passedThrough);
        std::filesystem::create_directories(base / "esc");
        // The file name says COM3 while its sidecar is given the other label, so the new name
        // shows that the sidecar's label is the one used.
        const std::filesystem::path planted = base / "planted" / "2026-12-17T09-30-00_COM3.bdf.csv";
        testing::writeFile(planted, readFile(old.csv));
        ChargeSidecar sidecar = readSidecar(old.sidecar);
        sidecar.portLabel = c.label;
        writeSidecarAtomically(sidecarPathOf(planted), sidecar);

        const ReconvertedLog again =
            reconvertCharge(readLoggedCharge(planted, readFile(planted)), std::nullopt, logs);
        EXPECT_TRUE(again.problems.empty()) << again.problems.front();
        EXPECT_EQ(again.csv.parent_path(), logs);
        EXPECT_EQ(again.csv.filename(),
                  std::string("2026-12-17T09-30-00_") + c.reduced + ".bdf.csv");
        EXPECT_EQ(readChargeLog(again.csv).rows.size(), 9u);
        EXPECT_TRUE(std::filesystem::is_empty(base / "esc"));
        EXPECT_TRUE(std::filesystem::is_empty(logs / c.passedThrough));
    }
}

// Frames of two charges, the charger reporting no end: a StatusFrame the
// recorder rejects ("G"), one cut by its size without a CR, and noise
// between frames.
const std::string kTwoCharges = "I03E8\r\n20020004000100\rnoise\n2012G404000100\r"
                                "\n200300041001200I0400\r\n200200040001000\n20120004000100\r";

// Frame k is handled at k times 0.5 s. The first charge starts at 0.5 s, so its rows, frames 2 to
// 4, have the test times 0.5, 1.0 and 1.5 s. The second starts with frame 5 at 2.5 s, which its
// file name shows as 00-00-02.
TEST(CaptureChargeLog, EveryFrameCutIsARowAtTheReplayClocksTime) {
    testing::TempFolder folder;
    const std::vector<std::uint8_t> bytes(kTwoCharges.begin(), kTwoCharges.end());
    const SessionSettings settings{0.5, 3, "."};
    // The counter keeps running on this thread, so a difference is taken. It must be read again
    // before the replay without a log below, which decodes the same frames once more.
    const std::uint64_t before = statusFramesDecodedOnThisThread();
    const LoggedReplay replay = replayCaptureWithLog(bytes, defaultChargeParameters(), settings,
                                                     folder / "logs", "/captures/bench one.bin");
    EXPECT_EQ(statusFramesDecodedOnThisThread() - before, 5U) << "the log and the recorder share";
    EXPECT_TRUE(replay.problems.empty()) << replay.problems.front();
    // Writing logs must not change what the replay prints.
    EXPECT_EQ(replay.output, replayCapture(bytes, defaultChargeParameters(), settings));

    const auto logs = logsIn(folder / "logs");
    ASSERT_EQ(logs.size(), 2u);
    // The StartFrames are the 1st and the 5th frame cut.
    EXPECT_EQ(logs[0].filename(), "2000-01-01T00-00-00_bench_one.bin.bdf.csv");
    EXPECT_EQ(logs[1].filename(), "2000-01-01T00-00-02_bench_one.bin.bdf.csv");
    const auto first = readChargeLog(logs[0]).rows;
    const auto second = readChargeLog(logs[1]).rows;
    ASSERT_EQ(first.size(), 3u);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(first[0].frame, "20020004000100");
    EXPECT_EQ(first[1].frame, "2012G404000100");
    // Fifteen characters where a frame with its CR has fourteen: the cut by size took a digit in
    // the CR's place.
    EXPECT_EQ(first[2].frame, "200300041001200");
    EXPECT_EQ(second[0].frame, "200200040001000");
    EXPECT_EQ(second[1].frame, "20120004000100");
    EXPECT_EQ(first[0].testTime, 0.5);
    EXPECT_EQ(first[2].testTime, 1.5);
    EXPECT_EQ(first[2].unixTime, kReplayClockStartMs / 1000.0 + 2.0);
    EXPECT_EQ(second[1].testTime, 1.0);

    const ChargeSidecar ended = readSidecar(sidecarPathOf(logs[0]));
    const ChargeSidecar last = readSidecar(sidecarPathOf(logs[1]));
    // The second StartFrame ends the first charge; the end of the capture ends the second as a
    // program's exit would.
    EXPECT_EQ(ended.summary->end.kind, ChargeEndKind::NewCharge);
    EXPECT_EQ(last.summary->end.kind, ChargeEndKind::ProgramExit);
    EXPECT_EQ(last.startVoltageCode, 0x400);
    // The label is the last part of the capture's path with the blank replaced, while devicePath
    // keeps the path as given.
    EXPECT_EQ(last.portLabel, "bench_one.bin");
    EXPECT_EQ(last.devicePath, "/captures/bench one.bin");
}

struct FolderCase {
    const char* name;
    std::filesystem::path below; // under the test's folder, where "file" is a file
    const char* problem;         // empty: the folder takes logs
};

// GoogleTest finds this by argument-dependent lookup and shows a failing case by its name.
void PrintTo(const FolderCase& c, std::ostream* out) {
    *out << c.name;
}

class LogFolder : public ::testing::TestWithParam<FolderCase> {};

// An empty result means the folder can take logs, and missing parents are made on the way.
// Otherwise the text must hold both the system's reason and the path, so that a user can tell
// which folder is meant.
TEST_P(LogFolder, IsMadeWhenMissingOrRefusedWithItsReason) {
    testing::TempFolder folder;
    testing::writeFile(folder / "file", "x");
    const std::filesystem::path path = folder / GetParam().below;
    const std::string problem = prepareLogFolder(path);
    if (std::string(GetParam().problem).empty()) {
        EXPECT_EQ(problem, "");
        EXPECT_TRUE(std::filesystem::is_directory(path));
        EXPECT_TRUE(std::filesystem::is_empty(path)) << "the trial file is gone";
    } else {
        EXPECT_NE(problem.find(GetParam().problem), std::string::npos) << problem;
        EXPECT_NE(problem.find(path.string()), std::string::npos) << problem;
    }
}

// GoogleTest allows only letters, digits and underscores in these names, and each must be unique.
// The instances run as Folders/LogFolder, so the plain test below can use the bare name.
INSTANTIATE_TEST_SUITE_P(Folders, LogFolder,
                         ::testing::Values(FolderCase{"MissingFoldersAreMade", "a/b/c", ""},
                                           FolderCase{"AFileIsNoFolder", "file", "Not a directory"},
                                           FolderCase{"NoFolderBelowAFile", "file/logs",
                                                      "Not a directory"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LogFolder, AFolderWithoutWritePermissionIsRefused) {
    // As root, checked by an ordinary user who owns the folder but may not
    // write in it.
    testing::TempFolder folder;
    const std::filesystem::path logs = folder / "logs";
    std::filesystem::create_directory(logs);
    // Root is not bound by the permission bits, so the check would find the folder writable.
    if (testing::runningAsRoot()) {
        const testing::UnprivilegedUser user = testing::unprivilegedUser();
        // The other user must be able to pass through the parent folder, or the refusal would come
        // from the path and not from the folder under test.
        ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
        ASSERT_EQ(::chown(logs.c_str(), user.uid, user.gid), 0);
    }
    // Read and search without write, for the owner too.
    ASSERT_EQ(::chmod(logs.c_str(), 0555), 0);
    auto check = [&] {
        EXPECT_EQ(prepareLogFolder(logs),
                  "cannot write charge logs into " + logs.string() + ": Permission denied");
    };
    const testing::ChildResult child = testing::runningAsRoot()
                                           ? testing::runAsUnprivilegedChild(check)
                                           : testing::runInChild(check);
    // The check runs in a child either way, so its outcome reaches this test through the child's
    // result.
    EXPECT_TRUE(child.succeeded()) << child;
}

} // namespace
} // namespace brevant::replay
