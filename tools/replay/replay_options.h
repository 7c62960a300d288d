#pragma once
// Command line of brevant-replay:
//   brevant-replay [--interval SECONDS] [--batch BYTES] [--params FILE] CAPTURE

#include <cstddef>
#include <string>
#include <vector>

namespace brevant::replay {

struct Options {
    double intervalSeconds = 1.0; // clock step before each delivered frame
    std::size_t batchBytes = 1;   // bytes handed to extraction at a time
    std::string paramsFile;       // empty: the default parameters
    std::string capturePath;
    bool help = false;
    std::string error; // empty when the command line is valid
};

Options parseOptions(const std::vector<std::string>& arguments);

extern const char* const kUsage;

} // namespace brevant::replay
