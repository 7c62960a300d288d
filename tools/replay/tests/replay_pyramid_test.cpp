// brevant-replay --log leaves each log's pyramid beside it, as the program
// does: a capture's written as its log is, a log converted again made from
// the new CSV; either is what the builder makes of that CSV.

#include "chargelog/log_naming.h"
#include "chargelog/logged_charge.h"
#include "chargelog/sidecar.h"
#include "lod/lod_builder.h"
#include "lod/lod_pyramid.h"
#include "log_reconversion.h"
#include "replay_charge_log.h"
#include "replay_session.h"
#include "testing/charger_frames.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace brevant::replay {
namespace {

using testing::readFile;

std::vector<std::filesystem::path> logsIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> logs;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().string().ends_with(".bdf.csv")) {
            logs.push_back(entry.path());
        }
    }
    return logs;
}

// The pyramid beside `csv` opens, has three levels or more and is what the
// builder makes of the CSV.
void expectPyramidOf(const std::filesystem::path& csv, const std::filesystem::path& scratch) {
    const std::vector<ChargeGap> gaps = readSidecar(sidecarPathOf(csv)).gaps;
    const LodOpening opened = LodPyramid::open(csv, gaps);
    ASSERT_EQ(opened.problem, LodProblem::None) << opened.reason;
    EXPECT_GE(opened.pyramid->levelCount(), 3u);
    LodBuildOptions options;
    options.lod = scratch;
    buildLod(csv, gaps, options);
    EXPECT_TRUE(readFile(lodPathOf(csv)) == readFile(scratch)) << csv;
}

TEST(ReplayPyramid, ACapturesLogAndTheSameLogConvertedAgainEachHaveTheirPyramid) {
    testing::TempFolder folder;
    // Past 16 blocks of the default size: three levels.
    std::string capture = testing::startFrame();
    for (int i = 0; i < 1100; ++i) {
        capture += testing::statusFrame('2', '0', 0x200 + (i * 37) % 301, 0x400 + i % 97);
    }
    const std::vector<std::uint8_t> bytes(capture.begin(), capture.end());
    SessionSettings settings;
    settings.intervalSeconds = 0.1;
    const LoggedReplay replay =
        replayCaptureWithLog(bytes, defaultChargeParameters(), settings, folder.path() / "made",
                             "capture.bin", std::nullopt, folder.path() / "logbook.db");
    ASSERT_TRUE(replay.problems.empty()) << replay.problems.front();
    const std::vector<std::filesystem::path> made = logsIn(folder.path() / "made");
    ASSERT_EQ(made.size(), 1u);
    expectPyramidOf(made.front(), folder.path() / "built.lod");

    const ReconvertedLog again =
        reconvertCharge(readLoggedCharge(made.front(), readFile(made.front())), std::nullopt,
                        folder.path() / "again");
    ASSERT_TRUE(again.problems.empty()) << again.problems.front();
    expectPyramidOf(again.csv, folder.path() / "built-again.lod");
}

} // namespace
} // namespace brevant::replay
