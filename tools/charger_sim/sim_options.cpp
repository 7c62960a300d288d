#include "charger_sim/sim_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <getopt.h>
#include <ostream>

namespace brevant::sim {

namespace {

// Longer than any test or demo runs; it keeps the times finite.
constexpr double kLongestSeconds = 86400;
// Well above a worn cell's. The default charge stays plausible up to
// (Vfull − Vrs) ÷ (Irap − Iact), about 2.3 Ω.
constexpr double kHighestResistance = 1;

bool parseNumber(const char* text, double& value) {
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text, &end);
    if (errno != 0 || end == text || *end != '\0' || !std::isfinite(v)) {
        return false;
    }
    value = v;
    return true;
}

// What is wrong with options that are each fine alone; empty when nothing.
std::string conflictOf(const Options& o, bool unplugShapeGiven) {
    if (!o.device.empty() && !o.link.empty()) {
        return "--link names the pseudo-terminal, which --device does not use";
    }
    if (!o.device.empty() && o.count > 1) {
        return "--count makes pseudo-terminals, which --device does not use";
    }
    if (!o.device.empty() && o.unplugEverySeconds > 0) {
        return "--unplug-every unplugs the pseudo-terminal, which --device does not use";
    }
    if (unplugShapeGiven && o.unplugEverySeconds == 0) {
        return "--unplug-for and --unplugs need --unplug-every";
    }
    return {};
}

} // namespace

void printUsage(std::ostream& out) {
    out << "Usage: charger-sim [--port N [--count C] [--link PATH] | --device PATH] [--rate R]\n"
           "                   [--speed X] [--resistance OHMS] [--line-rate] [--faults RATE]\n"
           "                   [--silence SECONDS] [--log-faults]\n"
           "                   [--seed S] [--unplug-every SECONDS [--unplug-for SECONDS]\n"
           "                   [--unplugs N]]\n"
           "  --port N       pin a new pseudo-terminal to port N of the monitor (default 1)\n"
           "  --count C      simulate C boards (1 to 64, default 1), each on a terminal of\n"
           "                 its own with a charge of its own, numbered N to N+C-1 and\n"
           "                 pinned to those ports; numbers above 32 are not pinned (the\n"
           "                 monitor opens them by their link)\n"
           "  --link PATH    the link to it that port N names (default: port<N> in a\n"
           "                 private folder); PATH must not exist yet. With --count:\n"
           "                 PATH followed by each board's number\n"
           "  --device PATH  send to this serial device instead\n"
           "  --rate R       StatusFrames per second (default 2)\n"
           "  --speed X      run the charge X times faster (default 1)\n"
           "  --resistance OHMS  the cell's internal resistance, 0 to 1 (default 0.15); the\n"
           "                 voltage read is the cell's own plus the current times it\n"
           "  --line-rate    send back to back at the pace of 115200 8N1 (720 frames/s)\n"
           "  --faults RATE  share of frames (0 to 1) that carry a fault\n"
           "  --silence SECONDS  pause after a frame with the silence fault (default 2)\n"
           "  --log-faults   print each frame that carries a fault, with its kind\n"
           "  --seed S       repeat a run's faults and noise (board N+i takes S+i)\n"
           "  --unplug-every SECONDS  unplug after this long connected; the charge goes on\n"
           "                 unseen and carries on when the monitor opens the link again\n"
           "  --unplug-for SECONDS    how long it stays unplugged (default 1)\n"
           "  --unplugs N    unplug N times only (default: until the end)\n";
}

std::optional<Options> parseOptions(int argc, char** argv, std::ostream& errors) {
    static const option longOptions[] = {{"port", required_argument, nullptr, 'p'},
                                         {"count", required_argument, nullptr, 'c'},
                                         {"link", required_argument, nullptr, 'k'},
                                         {"device", required_argument, nullptr, 'd'},
                                         {"rate", required_argument, nullptr, 'r'},
                                         {"speed", required_argument, nullptr, 's'},
                                         {"resistance", required_argument, nullptr, 'R'},
                                         {"line-rate", no_argument, nullptr, 'l'},
                                         {"faults", required_argument, nullptr, 'f'},
                                         {"silence", required_argument, nullptr, 'q'},
                                         {"log-faults", no_argument, nullptr, 'L'},
                                         {"seed", required_argument, nullptr, 'S'},
                                         {"unplug-every", required_argument, nullptr, 'U'},
                                         {"unplug-for", required_argument, nullptr, 'F'},
                                         {"unplugs", required_argument, nullptr, 'N'},
                                         {"help", no_argument, nullptr, 'h'},
                                         {nullptr, 0, nullptr, 0}};
    auto fail = [&errors](const std::string& message) {
        errors << "charger-sim: " << message << '\n';
        return std::nullopt;
    };
    Options o;
    bool unplugShapeGiven = false;
    int c;
    double number = 0;
    optind = 0; // start over: a test parses many command lines
    opterr = 0; // the messages go to `errors`
    while ((c = getopt_long(argc, argv, "", longOptions, nullptr)) != -1) {
        const bool numeric = c == 'p' || c == 'c' || c == 'r' || c == 's' || c == 'R' || c == 'f' ||
                             c == 'q' || c == 'S' || c == 'U' || c == 'F' || c == 'N';
        if (numeric && !parseNumber(optarg, number)) {
            return fail(std::string("not a number: ") + optarg);
        }
        switch (c) {
        case 'p':
            if (number < 1 || number > kLastPort || number != static_cast<int>(number)) {
                return fail("--port takes 1 to 32");
            }
            o.port = static_cast<int>(number);
            break;
        case 'c':
            if (number < 1 || number > kMostBoards || number != static_cast<int>(number)) {
                return fail("--count takes 1 to 64");
            }
            o.count = static_cast<int>(number);
            break;
        case 'k':
            if (*optarg == '\0') {
                return fail("--link needs a path");
            }
            o.link = optarg;
            break;
        case 'd':
            o.device = optarg;
            break;
        case 'r':
            if (number <= 0 || number > 100000) {
                return fail("--rate must be above 0");
            }
            o.rate = number;
            break;
        case 's':
            if (number <= 0 || number > 1e6) {
                return fail("--speed must be above 0");
            }
            o.speed = number;
            break;
        case 'R':
            if (number < 0 || number > kHighestResistance) {
                return fail("--resistance takes 0 to 1 ohm");
            }
            o.cell.resistance = number;
            break;
        case 'l':
            o.lineRate = true;
            break;
        case 'f':
            if (number < 0 || number > 1) {
                return fail("--faults takes 0 to 1");
            }
            o.faults = number;
            break;
        case 'q':
            if (number < 0 || number > 3600) {
                return fail("--silence takes 0 to 3600 seconds");
            }
            o.silenceSeconds = number;
            break;
        case 'L':
            o.logFaults = true;
            break;
        case 'S':
            o.seed = static_cast<unsigned>(number);
            break;
        case 'U':
            if (number <= 0 || number > kLongestSeconds) {
                return fail("--unplug-every takes seconds above 0");
            }
            o.unplugEverySeconds = number;
            break;
        case 'F':
            if (number < 0 || number > kLongestSeconds) {
                return fail("--unplug-for takes 0 seconds or more");
            }
            o.unplugForSeconds = number;
            unplugShapeGiven = true;
            break;
        case 'N':
            if (number < 1 || number > 1e9 || number != std::floor(number)) {
                return fail("--unplugs takes a whole number above 0");
            }
            o.unplugs = static_cast<long>(number);
            unplugShapeGiven = true;
            break;
        case 'h':
            o.help = true;
            return o;
        default:
            errors << "charger-sim: unknown option or missing value: " << argv[optind - 1] << '\n';
            printUsage(errors);
            return std::nullopt;
        }
    }
    if (optind != argc) {
        errors << "charger-sim: unexpected argument: " << argv[optind] << '\n';
        printUsage(errors);
        return std::nullopt;
    }
    if (const std::string conflict = conflictOf(o, unplugShapeGiven); !conflict.empty()) {
        return fail(conflict);
    }
    return o;
}

} // namespace brevant::sim
