#pragma once
// Many simulated boards served from one thread, and what the run did.

#include "charger_sim/sim_charge.h"
#include "charger_sim/sim_options.h"

#include <csignal>
#include <deque>
#include <iosfwd>
#include <string>
#include <vector>

namespace brevant::sim {

// What leads each message of board `number`: the board is named only when
// the run has more than one.
std::string boardPrefix(const Options& o, int number);

// Steps each board when its time comes or its line has news, until `stop`
// is set or every board has failed. `stop` is set by a signal that must be
// blocked while this runs: `waitMask` lets it through only while the loop
// waits, so it is never missed between the look at `stop` and the wait.
void runBoards(std::deque<SimBoard>& boards, const volatile std::sig_atomic_t& stop,
               const sigset_t& waitMask);

struct BoardTotals {
    int number = 1;
    Totals totals;
};

// The frames sent, the unplugs, and at line rate how far each board fell
// behind its schedule; with many boards, also the furthest behind.
void printTotals(std::ostream& out, const Options& o, const std::vector<BoardTotals>& boards);

} // namespace brevant::sim
