#include "replay_options.h"

#include <charconv>
#include <cmath>

namespace brevant::replay {

const char* const kUsage =
    "usage: brevant-replay [--interval SECONDS] [--batch BYTES] [--params FILE] [--log DIR]\n"
    "                      CAPTURE\n"
    "  --interval SECONDS  clock step before each frame cut (default 1, 0 to 86400)\n"
    "  --batch BYTES       bytes handed to frame extraction at a time (default 1)\n"
    "  --params FILE       charge parameters from a settings file\n"
    "  --log DIR           also write the charge logs of the capture into DIR (made when\n"
    "                      missing), as the program would: the capture's base name is the\n"
    "                      port, the replay clock gives the times, and the end of the\n"
    "                      capture ends the last charge as the program's exit would\n"
    "  CAPTURE             raw bytes of the serial line, or a trace file (APRO.TRC)\n"
    "\n"
    "A charge log's CSV (*.bdf.csv) as CAPTURE, with --log DIR, converts that charge again:\n"
    "its frames are decoded with the --params FILE parameters, or else with those its\n"
    "sidecar (the .json beside it) recorded at the start and changed during the charge.\n"
    "Times, gaps, port and the StartFrame's voltage code are kept. The new log goes into\n"
    "DIR and its CSV's path is printed.\n";

namespace {

// A day per frame is far beyond any charger's pace and keeps the simulated
// clock exact in milliseconds for any capture size.
constexpr double kMaxIntervalSeconds = 86400;
constexpr std::size_t kMaxBatchBytes = std::size_t{1} << 30;

template <typename T> bool parseWhole(const std::string& text, T& value) {
    const char* end = text.data() + text.size();
    auto result = std::from_chars(text.data(), end, value);
    return !text.empty() && result.ec == std::errc{} && result.ptr == end;
}

} // namespace

Options parseOptions(const std::vector<std::string>& arguments) {
    Options options;
    bool optionsEnded = false;
    for (size_t i = 0; i < arguments.size() && options.error.empty(); ++i) {
        std::string argument = arguments[i];
        std::string value;
        bool hasValue = false;
        if (!optionsEnded && argument.rfind("--", 0) == 0 && argument.size() > 2) {
            auto equals = argument.find('=');
            if (equals != std::string::npos) {
                value = argument.substr(equals + 1);
                argument.resize(equals);
                hasValue = true;
            }
        }
        auto takeValue = [&]() -> bool {
            if (hasValue) {
                return true;
            }
            if (i + 1 >= arguments.size()) {
                options.error = argument + " needs a value";
                return false;
            }
            value = arguments[++i];
            return true;
        };

        if (optionsEnded || argument.empty() || argument[0] != '-' || argument == "-") {
            if (!options.capturePath.empty()) {
                options.error = "only one CAPTURE may be given";
            } else if (argument.empty()) {
                options.error = "CAPTURE must not be empty";
            } else {
                options.capturePath = argument;
            }
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--help" || argument == "-h") {
            options.help = true;
        } else if (argument == "--interval") {
            options.captureTimingGiven = true;
            if (takeValue() &&
                (!parseWhole(value, options.intervalSeconds) ||
                 !std::isfinite(options.intervalSeconds) || options.intervalSeconds < 0 ||
                 options.intervalSeconds > kMaxIntervalSeconds)) {
                options.error =
                    "--interval needs a number of seconds from 0 to 86400, not '" + value + "'";
            }
        } else if (argument == "--batch") {
            options.captureTimingGiven = true;
            if (takeValue() && (!parseWhole(value, options.batchBytes) || options.batchBytes < 1 ||
                                options.batchBytes > kMaxBatchBytes)) {
                options.error =
                    "--batch needs a whole number of bytes of at least 1, not '" + value + "'";
            }
        } else if (argument == "--log") {
            if (takeValue()) {
                options.logFolder = value;
                if (value.empty()) {
                    options.error = "--log needs a folder";
                }
            }
        } else if (argument == "--params") {
            if (takeValue()) {
                options.paramsFile = value;
                if (value.empty()) {
                    options.error = "--params needs a file name";
                }
            }
        } else {
            options.error = "unknown option " + argument;
        }
    }
    if (options.error.empty() && !options.help && options.capturePath.empty()) {
        options.error = "no CAPTURE given";
    }
    return options;
}

} // namespace brevant::replay
