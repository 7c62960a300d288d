/*
 * Serves all boards from one loop and reports what they sent. Each pass steps the boards whose
 * wake time has come or whose descriptor had an event, then asks each live one what to watch and
 * sleeps in ppoll until the earliest wake time or an event. Events found there are kept per board
 * and handed to its next step. The totals are read from the boards after the loop, printed per
 * board and then summed up when there are several.
 */
#include "charger_sim/sim_boards.h"

#include <algorithm>
#include <ctime>
#include <ostream>
#include <poll.h>

namespace brevant::sim {

namespace {

// Boards whose frames fall due close together are served in one wake-up:
// the loop naps at least this long, a lag far below the frame time limit of
// the monitor, where waking for each board's frame would cost the most.
constexpr auto kShortestNap = std::chrono::milliseconds(1);
// Caps the sleep: during a long pause the loop just wakes, finds no board due and sleeps again.
constexpr auto kLongestNap = std::chrono::seconds(1);

// Seconds the sending took beyond the schedule: 40.25 s against 40 s gives 0.25, and a board ahead
// of its schedule counts as 0.
double behind(const Totals& t) {
    return std::max(0.0, t.sendingSeconds - t.scheduleSeconds);
}

void printBoard(std::ostream& out, const std::string& prefix, const Options& o, const Totals& t) {
    out << prefix << "sent " << t.frames << " StatusFrames";
    if (o.unplugEverySeconds > 0) {
        out << "; " << t.framesWhileUnplugged << " fell due while unplugged (" << t.unplugs
            << " unplugs)";
    }
    out << std::endl;
    // The timings are gathered at line rate only, and stay zero until a frame has gone out.
    if (o.lineRate && t.frames > 0) {
        out << prefix << "line rate: " << t.frames << " frames took " << t.sendingSeconds
            << " s against " << t.scheduleSeconds << " s at 115200 8N1; fell behind by "
            << behind(t) << " s (at most " << std::max(0.0, t.maxLagSeconds) << " s)" << std::endl;
        if (t.holdUps == 0) {
            out << prefix << "writes held up by the monitor: none" << std::endl;
        } else {
            out << prefix << "writes held up by the monitor: " << t.holdUps << ", at most "
                << t.longestHoldUpSeconds << " s" << std::endl;
        }
    }
}

} // namespace

std::string boardPrefix(const Options& o, int number) {
    return o.count == 1 ? "charger-sim: " : "charger-sim: board " + std::to_string(number) + ": ";
}

void runBoards(std::deque<SimBoard>& boards, const volatile std::sig_atomic_t& stop,
               const sigset_t& waitMask) {
    // The earliest possible time makes each board due on the first pass.
    std::vector<Clock::time_point> wake(boards.size(), Clock::time_point::min());
    std::vector<short> news(boards.size(), 0);
    std::vector<pollfd> watched;
    // Runs parallel to watched: watched[k] belongs to boards[whose[k]]. If the second of three
    // boards has nothing to watch, whose is {0, 2}.
    std::vector<std::size_t> whose;
    while (!stop) {
        auto earliest = Clock::time_point::max();
        watched.clear();
        whose.clear();
        for (std::size_t i = 0; i < boards.size(); ++i) {
            SimBoard& board = boards[i];
            if (board.failed()) {
                continue;
            }
            // Read anew for each board, so time spent stepping the earlier ones counts for the
            // later.
            const auto now = Clock::now();
            if (news[i] != 0 || wake[i] <= now) {
                wake[i] = board.step(now, news[i]);
                news[i] = 0;
            }
            // Checked again because the step itself may have failed the board, which must then add
            // neither a wake time nor a descriptor.
            if (board.failed()) {
                continue;
            }
            earliest = std::min(earliest, wake[i]);
            // Asked after the step, since the step decides whether bytes are left that need room
            // to write.
            if (const pollfd p = board.watch(); p.fd >= 0) {
                watched.push_back(p);
                whose.push_back(i);
            }
        }
        if (earliest == Clock::time_point::max() && watched.empty()) {
            return; // every board failed
        }
        // An overdue board makes the difference negative, which becomes 1 ms; 2.5 s becomes 1 s.
        const auto nap =
            std::clamp<Clock::duration>(earliest - Clock::now(), kShortestNap, kLongestNap);
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(nap).count();
        const timespec timeout{static_cast<std::time_t>(ns / 1000000000), ns % 1000000000};
        // The mask is swapped and the wait begun as one atomic act. A timeout gives 0 and a signal
        // -1; neither brings news, and the loop goes back to look at stop.
        if (::ppoll(watched.data(), watched.size(), &timeout, &waitMask) > 0) {
            for (std::size_t k = 0; k < watched.size(); ++k) {
                news[whose[k]] = watched[k].revents;
            }
        }
    }
}

void printTotals(std::ostream& out, const Options& o, const std::vector<BoardTotals>& boards) {
    for (const auto& b : boards) {
        printBoard(out, boardPrefix(o, b.number), o, b.totals);
    }
    if (boards.size() < 2) {
        return;
    }
    long frames = 0;
    for (const auto& b : boards) {
        frames += b.totals.frames;
    }
    out << "charger-sim: sent " << frames << " StatusFrames on " << boards.size() << " boards"
        << std::endl;
    if (!o.lineRate || frames == 0) {
        return;
    }
    const auto byBehind = [](const BoardTotals& a, const BoardTotals& b) {
        return behind(a.totals) < behind(b.totals);
    };
    const auto byMaxLag = [](const BoardTotals& a, const BoardTotals& b) {
        return a.totals.maxLagSeconds < b.totals.maxLagSeconds;
    };
    // Not empty here, so the iterators may be dereferenced. The two can be different boards, as
    // one may lag badly and then catch up; on a tie the first in the list is named.
    const BoardTotals& last = *std::max_element(boards.begin(), boards.end(), byBehind);
    const BoardTotals& worst = *std::max_element(boards.begin(), boards.end(), byMaxLag);
    out << "charger-sim: line rate, the furthest behind of " << boards.size() << " boards: board "
        << last.number << " fell behind by " << behind(last.totals) << " s; at most "
        << std::max(0.0, worst.totals.maxLagSeconds) << " s (board " << worst.number << ")"
        << std::endl;
}

} // namespace brevant::sim
