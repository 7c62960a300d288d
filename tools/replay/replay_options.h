#pragma once
// Command line of brevant-replay:
//   brevant-replay [--interval SECONDS] [--batch BYTES] [--params FILE] [--start TIME]
//                  [--log DIR [--cell ID] [--logbook FILE]] CAPTURE
//   brevant-replay --help | --version

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brevant::replay {

struct Options {
    double intervalSeconds = 1.0; // clock step as each frame is cut
    std::size_t batchBytes = 1;   // bytes handed to extraction at a time
    std::string paramsFile;       // empty: the default parameters
    std::string logFolder;        // empty: no charge logs written
    std::string cellId;           // empty: the logged charges name no cell
    std::string logbookFile;      // empty: the user's logbook, when logging
    // The replay clock's start, local wall-clock ms (as kReplayClockStartMs);
    // none: that default.
    std::optional<std::int64_t> clockStartMs;
    // --interval or --batch was given: they have no meaning for a charge
    // log's CSV, whose rows keep their recorded times.
    bool captureTimingGiven = false;
    std::string capturePath;
    bool help = false;
    bool version = false;
    std::string error; // empty when the command line is valid
};

Options parseOptions(const std::vector<std::string>& arguments);

// "2026-12-01T08:00:00" as local wall-clock ms; none for another text or a
// time that does not exist (a 30th of February), or before 1970.
std::optional<std::int64_t> wallClockMsOf(const std::string& text);

// The help text, with every option.
std::string usage();

} // namespace brevant::replay
