#pragma once
// Command line of brevant-replay:
//   brevant-replay [--interval SECONDS] [--batch BYTES] [--params FILE] [--log DIR] CAPTURE
//   brevant-replay --help | --version

#include <cstddef>
#include <string>
#include <vector>

namespace brevant::replay {

struct Options {
    double intervalSeconds = 1.0; // clock step as each frame is cut
    std::size_t batchBytes = 1;   // bytes handed to extraction at a time
    std::string paramsFile;       // empty: the default parameters
    std::string logFolder;        // empty: no charge logs written
    // --interval or --batch was given: they have no meaning for a charge
    // log's CSV, whose rows keep their recorded times.
    bool captureTimingGiven = false;
    std::string capturePath;
    bool help = false;
    bool version = false;
    std::string error; // empty when the command line is valid
};

Options parseOptions(const std::vector<std::string>& arguments);

// The help text, with every option.
std::string usage();

} // namespace brevant::replay
