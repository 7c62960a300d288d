// What the simulator says of its boards at the end: each board's frames and,
// at line rate, how far it fell behind and how long the monitor held it up;
// with many, the furthest behind.

#include "charger_sim/sim_boards.h"

#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace brevant::sim {
namespace {

Totals lineRateTotals(long frames, double sending, double schedule, double maxLag) {
    Totals t;
    t.frames = frames;
    t.sendingSeconds = sending;
    t.scheduleSeconds = schedule;
    t.maxLagSeconds = maxLag;
    return t;
}

std::string printed(const Options& o, const std::vector<BoardTotals>& boards) {
    std::ostringstream out;
    printTotals(out, o, boards);
    return out.str();
}

TEST(SimTotals, OneBoardIsToldWithoutItsNumber) {
    Options o;
    o.lineRate = true;
    EXPECT_EQ(printed(o, {{1, lineRateTotals(720, 1.5, 1.25, 0.5)}}),
              "charger-sim: sent 720 StatusFrames\n"
              "charger-sim: line rate: 720 frames took 1.5 s against 1.25 s at 115200 8N1; "
              "fell behind by 0.25 s (at most 0.5 s)\n"
              "charger-sim: writes held up by the monitor: none\n");
}

TEST(SimTotals, ManyBoardsEachAndTheFurthestBehindAtTheEndAndAtAnyTime) {
    Options o;
    o.lineRate = true;
    o.port = 4;
    o.count = 3;
    // The last board is furthest behind at the end, the middle one was at
    // some time: neither is the first, and neither is both.
    Totals heldUp = lineRateTotals(300, 3.5, 3, 0.5);
    heldUp.holdUps = 2;
    heldUp.longestHoldUpSeconds = 0.25;
    const std::string text = printed(
        o,
        {{4, lineRateTotals(100, 1, 1, 0.125)}, {5, lineRateTotals(200, 2, 2, 0.75)}, {6, heldUp}});
    for (const char* line : {
             "charger-sim: board 4: sent 100 StatusFrames\n",
             "charger-sim: board 5: line rate: 200 frames took 2 s against 2 s at 115200 8N1; "
             "fell behind by 0 s (at most 0.75 s)\n",
             "charger-sim: board 6: line rate: 300 frames took 3.5 s against 3 s at 115200 8N1; "
             "fell behind by 0.5 s (at most 0.5 s)\n",
             "charger-sim: board 5: writes held up by the monitor: none\n",
             "charger-sim: board 6: writes held up by the monitor: 2, at most 0.25 s\n",
             "charger-sim: sent 600 StatusFrames on 3 boards\n",
             "charger-sim: line rate, the furthest behind of 3 boards: board 6 fell behind by "
             "0.5 s; at most 0.75 s (board 5)\n",
         }) {
        EXPECT_NE(text.find(line), std::string::npos) << line << "\nin\n" << text;
    }
}

TEST(SimTotals, WithoutLineRateOnlyTheFramesAndUnplugsAreTold) {
    Options o;
    o.count = 2;
    o.unplugEverySeconds = 1;
    Totals unplugged;
    unplugged.frames = 10;
    unplugged.framesWhileUnplugged = 3;
    unplugged.unplugs = 2;
    EXPECT_EQ(printed(o, {{1, unplugged}, {2, Totals{}}}),
              "charger-sim: board 1: sent 10 StatusFrames; 3 fell due while unplugged (2 unplugs)\n"
              "charger-sim: board 2: sent 0 StatusFrames; 0 fell due while unplugged (0 unplugs)\n"
              "charger-sim: sent 10 StatusFrames on 2 boards\n");
}

} // namespace
} // namespace brevant::sim
