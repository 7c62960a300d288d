/*
 * Turns the command line of charger-sim into an Options value, or into one message that says why
 * it makes no run. A single table of options feeds both the usage text and the parser, so the help
 * lists what the parser accepts. parseOptions goes in stages: help and version, then syntax errors
 * and stray arguments, then each option's value and range, and at last the options that do not go
 * together. The first problem found is kept and silences the later number checks, so the user
 * reads one message and Options come back only when there is none.
 */
#include "charger_sim/sim_options.h"

#include "common/command_line.h"

#include <QCommandLineParser>
#include <charconv>
#include <cmath>
#include <limits>
#include <ostream>

namespace brevant::sim {

namespace {

// Longer than any test or demo runs; it keeps the times finite.
constexpr double kLongestSeconds = 86400;
// Well above a worn cell's. The default charge stays plausible up to
// (Vfull − Vrs) ÷ (Irap − Iact), about 2.3 Ω.
constexpr double kHighestResistance = 1;

// Numbers are written the same way in any locale: a script's command line
// must not change meaning with the user's language.
bool parseNumber(const std::string& text, double& value) {
    // Parsed into a local, so that `value` keeps what it held when the text is refused.
    double v = 0;
    const char* end = text.data() + text.size();
    // from_chars knows no locale and skips no leading space or plus sign. It stops at the first
    // character it cannot use: "2.5x" yields 2.5 with `stop` at the x, which the comparison with
    // `end` refuses. "1e400" comes back as an error, while "inf" and "nan" do parse, hence the
    // isfinite test.
    const auto [stop, error] = std::from_chars(text.data(), end, v);
    if (text.empty() || error != std::errc{} || stop != end || !std::isfinite(v)) {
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
    // Tests the value, not whether the option was given: --count 1 beside --device passes, being
    // the same as the default.
    if (!o.device.empty() && o.count > 1) {
        return "--count makes pseudo-terminals, which --device does not use";
    }
    if (!o.device.empty() && o.unplugEverySeconds > 0) {
        return "--unplug-every unplugs the pseudo-terminal, which --device does not use";
    }
    // unplugEverySeconds is 0 only when --unplug-every was not given, since its range check
    // refuses 0.
    if (unplugShapeGiven && o.unplugEverySeconds == 0) {
        return "--unplug-for and --unplugs need --unplug-every";
    }
    return {};
}

// Every option of the tool, in the order the help lists them.
QList<QCommandLineOption> simOptions() {
    // An entry with a third string takes a value; one without, such as line-rate, is a switch.
    // parseOptions asks for the options by these names as plain strings, so a rename has to be
    // made in both places: Qt reports a name it does not know as not set.
    return {
        {"port", "Pin a new pseudo-terminal to port N of the monitor (1 to 32, default 1).", "N"},
        {"count",
         "Simulate C boards (1 to 64, default 1), each on a terminal of its own with a charge of "
         "its own, numbered N to N+C-1 and pinned to those ports; numbers above 32 are not "
         "pinned (the monitor opens them by their link).",
         "C"},
        {"link",
         "The link to the terminal that port N names (default: port<N> in a private folder); "
         "PATH must not exist yet. With --count: PATH followed by each board's number.",
         "PATH"},
        {"device", "Send to this serial device instead of a pseudo-terminal.", "PATH"},
        {"rate", "StatusFrames per second (default 2).", "R"},
        {"speed", "Run the charge X times faster (default 1).", "X"},
        {"resistance",
         "The cell's internal resistance, 0 to 1 (default 0.15); the voltage read is the cell's "
         "own plus the current times it.",
         "OHMS"},
        {"capacity",
         "What the whole charge puts into the cell, mAh (default: a Rapid phase of 45 minutes); "
         "the constant-current part lasts as long as that takes.",
         "MAH"},
        {"start-voltage",
         "The cell's own voltage at the start, 1 to 5 V (default 2.7): above the charger's Vrs "
         "it needs no activation.",
         "V"},
        {"line-rate", "Send back to back at the pace of 115200 8N1 (720 frames/s)."},
        {"frames-per-write",
         "Write N StatusFrames at a time (1 to 64, default 1), each write when its last frame "
         "is due, as a USB serial adapter hands over what it has gathered.",
         "N"},
        {"faults", "Share of frames (0 to 1) that carry a fault.", "RATE"},
        {"silence", "Pause after a frame with the silence fault (default 2).", "SECONDS"},
        {"log-faults", "Print each frame that carries a fault, with its kind."},
        {"seed", "Repeat a run's faults and noise (board N+i takes S+i).", "S"},
        {"unplug-every",
         "Unplug after this long connected; the charge goes on unseen and carries on when the "
         "monitor opens the link again.",
         "SECONDS"},
        {"unplug-for", "How long it stays unplugged (default 1).", "SECONDS"},
        {"unplugs", "Unplug N times only (default: until the end).", "N"},
    };
}

// Both printUsage and parseOptions set up their parser through this. A parser that got its options
// elsewhere could accept something the help does not show.
void describe(QCommandLineParser& parser) {
    parser.setApplicationDescription(
        "Behaves like the charger board on a pseudo-terminal (or a serial device) and pins it\n"
        "to a port number of the monitor until it ends (Ctrl-C or SIGTERM).");
    parser.addOptions(helpAndVersionOptions());
    parser.addOptions(simOptions());
}

} // namespace

// Parses nothing: the parser is filled only to have its options described, so no argv is needed.
void printUsage(std::ostream& out) {
    QCommandLineParser parser;
    describe(parser);
    out << usageText(parser, "charger-sim");
}

std::optional<Options> parseOptions(int argc, char** argv, std::ostream& errors) {
    // Returns nullopt so that `return fail(...)` both writes the reason and ends parseOptions with
    // nothing.
    auto fail = [&errors](const std::string& message) {
        errors << "charger-sim: " << message << '\n';
        return std::nullopt;
    };
    QStringList arguments;
    // Starts at 0 because parse() takes the program's name as the first entry and skips it.
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    QCommandLineParser parser;
    describe(parser);
    // parse(), unlike process(), neither prints nor exits, which leaves the error to be written to
    // `errors`. Its result is looked at only after help and version, so "--help --nonsense" still
    // gets the help.
    const bool parsed = parser.parse(arguments);
    Options o;
    // As any program does: --help and --version answer whatever else stands
    // beside them.
    if (parser.isSet("help")) {
        o.help = true;
        return o;
    }
    if (parser.isSet("version")) {
        o.version = true;
        return o;
    }
    if (!parsed) {
        return fail(parser.errorText().toStdString() + kTryHelp);
    }
    if (!parser.positionalArguments().isEmpty()) {
        return fail("unexpected argument: " + parser.positionalArguments().front().toStdString() +
                    kTryHelp);
    }

    std::string problem;
    // The number an option was given (its last value, as with any option
    // repeated); nothing when it was not given or is not a number, which
    // `problem` then tells.
    auto numberOf = [&parser, &problem](const char* name) -> std::optional<double> {
        // After a first problem every later option counts as not given. With "--rate x --port 40"
        // the message is about the port: the order of the checks below decides, not the order on
        // the command line.
        if (!parser.isSet(name) || !problem.empty()) {
            return std::nullopt;
        }
        // The list has an entry here: an option that lacks its value is a syntax error and has
        // returned above. "--port=" gives an empty text, which parseNumber refuses.
        const QString text = parser.values(name).constLast();
        double number = 0;
        if (!parseNumber(text.toStdString(), number)) {
            problem = "not a number: " + text.toStdString();
            return std::nullopt;
        }
        return number;
    };
    auto refuse = [&problem](const char* message) {
        // Keeps an earlier message. The --link check needs this, as it does not go through
        // numberOf and so runs even after a problem.
        if (problem.empty()) {
            problem = message;
        }
    };
    // Goes by the value, not the spelling: "1e1" and "10.0" both count as 10.
    auto isWhole = [](double number) { return number == std::floor(number); };

    if (const auto n = numberOf("port")) {
        // The range is tested before the cast, because converting a double that does not fit an
        // int is undefined. The other whole-number options keep the same order, with the cast in
        // the else branch.
        if (*n < 1 || *n > kLastPort || !isWhole(*n)) {
            refuse("--port takes 1 to 32");
        } else {
            o.port = static_cast<int>(*n);
        }
    }
    if (const auto n = numberOf("count")) {
        if (*n < 1 || *n > kMostBoards || !isWhole(*n)) {
            refuse("--count takes 1 to 64");
        } else {
            o.count = static_cast<int>(*n);
        }
    }
    if (parser.isSet("link")) {
        o.link = parser.value("link").toStdString();
        // An empty link in Options means a private folder, so an empty path given by the user is
        // refused and not taken for the default.
        if (o.link.empty()) {
            refuse("--link needs a path");
        }
    }
    // Empty when the option was not given, which conflictOf reads as no device.
    o.device = parser.value("device").toStdString();
    if (const auto n = numberOf("rate")) {
        if (*n <= 0 || *n > 100000) {
            refuse("--rate must be above 0");
        }
        // Stored even when just refused, which does no harm: a set `problem` means that `o` is
        // never returned. The same goes for the other options without a cast.
        o.rate = *n;
    }
    if (const auto n = numberOf("speed")) {
        if (*n <= 0 || *n > 1e6) {
            refuse("--speed must be above 0");
        }
        o.speed = *n;
    }
    if (const auto n = numberOf("resistance")) {
        if (*n < 0 || *n > kHighestResistance) {
            refuse("--resistance takes 0 to 1 ohm");
        }
        o.cell.resistance = *n;
    }
    if (const auto n = numberOf("capacity")) {
        // Written as a negation, the test would refuse NaN too, though parseNumber lets none
        // through.
        if (!(*n > 0) || *n > 1e6) {
            refuse("--capacity takes a number of mAh above 0, up to 1000000");
        }
        o.cell.capacityMah = *n;
    }
    if (const auto n = numberOf("start-voltage")) {
        if (!(*n >= 1) || *n > 5) {
            refuse("--start-voltage takes 1 to 5 V");
        }
        o.cell.startVoltage = *n;
    }
    o.lineRate = parser.isSet("line-rate");
    if (const auto n = numberOf("frames-per-write")) {
        if (*n < 1 || *n > kMostFramesPerWrite || !isWhole(*n)) {
            refuse("--frames-per-write takes 1 to 64");
        } else {
            o.framesPerWrite = static_cast<int>(*n);
        }
    }
    if (const auto n = numberOf("faults")) {
        if (*n < 0 || *n > 1) {
            refuse("--faults takes 0 to 1");
        }
        o.faults = *n;
    }
    if (const auto n = numberOf("silence")) {
        if (*n < 0 || *n > 3600) {
            refuse("--silence takes 0 to 3600 seconds");
        }
        o.silenceSeconds = *n;
    }
    o.logFaults = parser.isSet("log-faults");
    if (const auto n = numberOf("seed")) {
        // A double holds each 32-bit whole number exactly, so the limit is sharp: 4294967295 is
        // taken and 4294967296 refused. Without the option the seed stays unset, which differs
        // from a seed of 0.
        if (*n < 0 || *n > std::numeric_limits<unsigned>::max() || !isWhole(*n)) {
            refuse("--seed takes a whole number from 0 to 4294967295");
        } else {
            o.seed = static_cast<unsigned>(*n);
        }
    }
    if (const auto n = numberOf("unplug-every")) {
        // 0 must be refused here, since in Options it stands for never unplugging.
        if (*n <= 0 || *n > kLongestSeconds) {
            refuse("--unplug-every takes seconds above 0");
        }
        o.unplugEverySeconds = *n;
    }
    if (const auto n = numberOf("unplug-for")) {
        if (*n < 0 || *n > kLongestSeconds) {
            refuse("--unplug-for takes 0 seconds or more");
        }
        o.unplugForSeconds = *n;
    }
    if (const auto n = numberOf("unplugs")) {
        // The upper bound fits a long even where that has 32 bits, so the cast cannot overflow.
        if (*n < 1 || *n > 1e9 || !isWhole(*n)) {
            refuse("--unplugs takes a whole number above 0");
        } else {
            o.unplugs = static_cast<long>(*n);
        }
    }
    // Asked of the parser, because unplugForSeconds has a default and its value does not tell
    // whether the user gave it.
    const bool unplugShapeGiven = parser.isSet("unplug-for") || parser.isSet("unplugs");
    // Conflicts are looked for only among values that each passed, as `o` may hold a refused one
    // otherwise.
    if (problem.empty()) {
        problem = conflictOf(o, unplugShapeGiven);
    }
    if (!problem.empty()) {
        return fail(problem);
    }
    return o;
}

} // namespace brevant::sim
