// A cell's history made from captures: each replay starts its clock on a
// day of its own and logs its charge with the cell, into one logbook; the
// one charge at half the current stands out from its cell's others.

#include "logbook/charge_trend.h"
#include "logbook/logbook.h"
#include "replay_charge_log.h"
#include "replay_options.h"
#include "replay_session.h"
#include "testing/charger_frames.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace brevant::replay {
namespace {

using testing::statusFrame;

// A charge in Rapid at `currentCode` while the voltage climbs, then
// completed: at half the current, twice the frames for the same charge.
std::vector<std::uint8_t> chargeCapture(int currentCode, int rapidFrames) {
    std::string text = testing::startFrame("0300");
    for (int i = 0; i < rapidFrames; ++i) {
        text += statusFrame('2', '0', currentCode, 0x0300 + (0x80 * i) / rapidFrames, 0x0123);
    }
    for (int i = 0; i < 5; ++i) {
        text += statusFrame('3', '0', 0x0008, 0x0380, 0x0123);
    }
    return {text.begin(), text.end()};
}

std::vector<std::string> keysOf(const TrendEntry& entry) {
    std::vector<std::string> keys;
    for (const auto& flagged : entry.outliers) {
        keys.emplace_back(figureKey(flagged.figure));
    }
    return keys;
}

TEST(ReplayHistory, EightReplayedChargesOfOneCellFlagTheOneAtHalfTheCurrent) {
    testing::TempFolder folder;
    const std::filesystem::path logbookFile = folder / "logbook.sqlite";
    const CellInfo cell{"A17", std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    for (int day = 1; day <= 8; ++day) {
        const bool halfCurrent = day == 8;
        SessionSettings settings;
        char start[32];
        std::snprintf(start, sizeof start, "2026-12-%02dT08:00:00", day);
        settings.clockStartMs = *wallClockMsOf(start);
        const LoggedReplay replay = replayCaptureWithLog(
            chargeCapture(halfCurrent ? 0x0100 : 0x0200, halfCurrent ? 400 : 200),
            defaultChargeParameters(), settings, folder / "charges",
            (folder / "bench.cap").string(), cell, logbookFile);
        ASSERT_TRUE(replay.problems.empty()) << replay.problems.front();
        ASSERT_TRUE(replay.logbookNotices.empty()) << replay.logbookNotices.front();
    }

    Logbook logbook{sqlite::Database(logbookFile)};
    const std::vector<TrendEntry> trend = cellTrend(logbook, "A17");
    ASSERT_EQ(trend.size(), 8u);
    for (int day = 1; day <= 8; ++day) {
        const TrendEntry& entry = trend[static_cast<std::size_t>(day - 1)];
        SCOPED_TRACE(entry.charge.log.string());
        // The clock starts there, and steps once as the StartFrame is cut.
        EXPECT_EQ(entry.charge.startTime.substr(0, 19),
                  "2026-12-0" + std::to_string(day) + "T08:00:01");
        EXPECT_TRUE(entry.charge.completed);
        const std::vector<std::string> flagged =
            day == 8 ? std::vector<std::string>{"rapid_s", "duration_s"}
                     : std::vector<std::string>{};
        EXPECT_EQ(keysOf(entry), flagged);
    }
    // The same charge put in: within the fences of the others.
    EXPECT_NEAR(*trend[7].charge.capacityMah, *trend[0].charge.capacityMah,
                0.02 * *trend[0].charge.capacityMah);
}

} // namespace
} // namespace brevant::replay
