#pragma once
// The command line of charger-sim.

#include "charger_sim/cell.h"

#include <iosfwd>
#include <optional>
#include <string>

namespace brevant::sim {

// The most boards one run simulates; one thread serves them all.
inline constexpr int kMostBoards = 64;
inline constexpr int kMostFramesPerWrite = 64;
// The port table's numbers end here; boards numbered above it are not pinned.
inline constexpr int kLastPort = 32;

struct Options {
    int port = 1;
    // Boards on their own pseudo-terminals, numbered port, port + 1, ...
    int count = 1;
    std::string device;
    // Where the link to the pseudo-terminal goes; empty: a private folder.
    // With more than one board, each link is this followed by its number.
    std::string link;
    double rate = 2;
    double speed = 1;
    Cell cell;
    bool lineRate = false;
    // StatusFrames handed to the line in one write, as a USB adapter
    // batches what it receives; each write goes when its last frame is due.
    int framesPerWrite = 1;
    double faults = 0;
    // A silent charger: long enough to look dead, far below the frame
    // time limit of the monitor.
    double silenceSeconds = 2;
    bool logFaults = false;
    std::optional<unsigned> seed;
    // Pulling the adapter out: after this long connected (0: never), for
    // unplugForSeconds, unplugs times (none: until the run ends).
    double unplugEverySeconds = 0;
    double unplugForSeconds = 1;
    std::optional<long> unplugs;
    bool help = false;
    bool version = false;
};

void printUsage(std::ostream& out);

// The options of `argv`; nothing, with the reason written to `errors`, when
// they do not make a run.
std::optional<Options> parseOptions(int argc, char** argv, std::ostream& errors);

} // namespace brevant::sim
