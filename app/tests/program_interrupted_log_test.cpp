// A program killed in the middle of a charge leaves a log that parses and
// holds every row handed over; the next start finishes its summary as
// "interrupted", and leaves alone a log that a running program writes. A
// program stopped by a signal ends as its window's close does.

#include "chargelog/log_reader.h"
#include "chargelog/sidecar.h"
#include "program_test_support.h"
#include "testing/ctest_path.h"
#include "testing/event_loop.h"
#include "testing/fake_charger.h"

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace brevant {
namespace {

namespace fs = std::filesystem;
using testing::chargeFrame;
using testing::FakeCharger;
using testing::waitFor;

// The program in a process of its own (PROGRAM_IN_CHILD_PATH), killed at the
// end of the test if it still runs.
class ProgramProcess {
  public:
    ProgramProcess(const fs::path& root, const fs::path& settingsFile) {
        std::string program = testing::ctestPath("PROGRAM_IN_CHILD_PATH");
        std::string rootArgument = root.string();
        std::string settingsArgument = settingsFile.string();
        char* argv[] = {program.data(), rootArgument.data(), settingsArgument.data(), nullptr};
        if (::posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, environ) != 0) {
            pid_ = -1;
        }
    }
    ~ProgramProcess() { killAndWait(); }
    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;

    bool started() const { return pid_ > 0; }

    // kill -9, as a crash or an impatient user would.
    void killAndWait() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
        }
    }

    // Sends `signal` and waits for the end: the exit status, or -1 when the
    // signal ended it.
    int signalAndWait(int signal) {
        ::kill(pid_, signal);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    pid_t pid_ = -1;
};

class ProgramInterruptedLog : public testing_support::ProgramTest {
  protected:
    fs::path logWith(const char* extension) const {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(root / "charges", ec)) {
            if (entry.path().string().ends_with(extension)) {
                return entry.path();
            }
        }
        return {};
    }
    static std::size_t rowsIn(const fs::path& csv) {
        try {
            return readChargeLog(csv).rows.size();
        } catch (const ChargeLogError&) {
            return 0;
        }
    }
    bool portOpenInChild() const { return fs::exists(root / "port-open"); }
};

TEST_F(ProgramInterruptedLog, AKilledProgramsLogIsFinishedAtTheNextStartAndALiveOneIsLeftAlone) {
    FakeCharger charger(root / "dev" / "serial" / "by-id" / "usb-Charger_Board_0001-if00-port0");
    ProgramProcess child(root, environment.settingsFile);
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(waitFor([&] { return portOpenInChild(); }, std::chrono::seconds(60)));

    constexpr int kFrames = 40;
    charger.send("I03E8\r");
    for (int k = 0; k < kFrames; ++k) {
        charger.send(chargeFrame(k));
    }
    // No later frame and no close: the rows reach the file by time alone.
    ASSERT_TRUE(waitFor([&] { return rowsIn(logWith(".bdf.csv")) == kFrames; }));
    const fs::path csv = logWith(".bdf.csv");
    const fs::path sidecar = fs::path(csv).replace_extension("").replace_extension(".json");
    ASSERT_TRUE(fs::exists(sidecar));

    // A copy nobody holds, named to be looked at after the live log: once
    // it is finished, the live one has been passed over.
    const fs::path copy = root / "charges" / "2999-01-01T00-00-00_COM9.json";
    fs::copy_file(sidecar, copy);
    fs::copy_file(csv, fs::path(copy).replace_extension(".bdf.csv"));
    {
        BrevantProgram second(environment);
        second.mainWindow().show();
        ASSERT_TRUE(waitFor([&] { return readSidecar(copy).summary.has_value(); }));
        EXPECT_FALSE(readSidecar(sidecar).summary.has_value()) << "a live log was finished";
        EXPECT_TRUE(second.mainWindow().close());
    }

    child.killAndWait();
    const ChargeLogContents left = readChargeLog(csv);
    EXPECT_EQ(left.rows.size(), static_cast<std::size_t>(kFrames));
    ASSERT_FALSE(readSidecar(sidecar).summary.has_value());

    BrevantProgram next(environment);
    next.mainWindow().show();
    ASSERT_TRUE(waitFor([&] { return readSidecar(sidecar).summary.has_value(); }));
    const ChargeSummary summary = *readSidecar(sidecar).summary;
    EXPECT_EQ(summary.end.kind, ChargeEndKind::Interrupted);
    EXPECT_EQ(summary.rows, kFrames);
    EXPECT_EQ(summary.durationSeconds, left.rows.back().testTime);
    EXPECT_TRUE(reports.empty()) << reports.front();
}

class ProgramStopSignal : public ProgramInterruptedLog,
                          public ::testing::WithParamInterface<int> {};

TEST_P(ProgramStopSignal, EndsTheChargeWithItsSummaryAndLeavesNoLockBehind) {
    FakeCharger charger;
    const fs::path link = root / "dev" / "serial" / "by-id" / "usb-Charger_Board_0001-if00-port0";
    fs::create_directories(link.parent_path());
    fs::create_symlink(charger.devicePath(), link);
    ProgramProcess child(root, environment.settingsFile);
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(waitFor([&] { return portOpenInChild(); }, std::chrono::seconds(60)));
    ASSERT_FALSE(fs::is_empty(root / "lock"));

    constexpr int kFrames = 5;
    charger.send("I03E8\r");
    for (int k = 0; k < kFrames; ++k) {
        charger.send(chargeFrame(k));
    }
    ASSERT_TRUE(waitFor([&] { return rowsIn(logWith(".bdf.csv")) == kFrames; }));

    EXPECT_EQ(child.signalAndWait(GetParam()), 0);
    const fs::path sidecar =
        fs::path(logWith(".bdf.csv")).replace_extension("").replace_extension(".json");
    const std::optional<ChargeSummary> summary = readSidecar(sidecar).summary;
    ASSERT_TRUE(summary.has_value()) << "left for the next start to call interrupted";
    EXPECT_EQ(summary->end.kind, ChargeEndKind::ProgramExit);
    EXPECT_EQ(summary->rows, kFrames);
    EXPECT_TRUE(fs::is_empty(root / "lock")) << "a lock file was left";
    EXPECT_FALSE(fs::is_empty(root / "trace")) << "the trace was not written";
}

INSTANTIATE_TEST_SUITE_P(EachStopSignal, ProgramStopSignal,
                         ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(sigabbrev_np(info.param));
                         });

} // namespace
} // namespace brevant
