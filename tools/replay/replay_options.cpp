/*
 * Turns the command line into an Options value without printing or exiting. describe() holds the
 * one definition of the options, which both usage() and parseOptions() load into a parser of their
 * own, so the help text and the accepted arguments cannot drift apart. Checks stop at the first
 * failure, whose message goes into Options::error; the capture path is filled in last, when the
 * rest has passed.
 */
#include "replay_options.h"

#include "common/command_line.h"

#include <QCommandLineParser>
#include <charconv>
#include <cmath>

namespace brevant::replay {

namespace {

// A day per frame is far beyond any charger's pace and keeps the simulated
// clock exact in milliseconds for any capture size.
constexpr double kMaxIntervalSeconds = 86400;
constexpr std::size_t kMaxBatchBytes = std::size_t{1} << 30;

// Numbers read the same in every locale: a script's command line must not
// change meaning with the user's language.
template <typename T> bool parseWhole(const std::string& text, T& value) {
    // from_chars stops at the first character that does not fit, so the end pointer must be
    // compared as well: "12x" reads 12 but leaves "x" and is refused. Leading spaces and a plus
    // sign are refused too.
    const char* end = text.data() + text.size();
    auto result = std::from_chars(text.data(), end, value);
    return !text.empty() && result.ec == std::errc{} && result.ptr == end;
}

void describe(QCommandLineParser& parser) {
    parser.setApplicationDescription(
        "Runs a recorded serial capture through frame extraction and the charge recorder and\n"
        "prints what the main window would hold afterwards.\n"
        "\n"
        "A charge log's CSV (*.bdf.csv) as CAPTURE, with --log DIR, converts that charge again:\n"
        "its frames are decoded with the --params FILE parameters, or else with those its\n"
        "sidecar (the .json beside it) recorded at the start and changed during the charge.\n"
        "Times, gaps, port and the StartFrame's voltage code are kept. The new log goes into\n"
        "DIR and its CSV's path is printed.");
    parser.addOptions(helpAndVersionOptions());
    parser.addOptions({
        {"interval", "Clock step before each frame cut (default 1, 0 to 86400).", "SECONDS"},
        {"batch", "Bytes handed to frame extraction at a time (default 1).", "BYTES"},
        {"params", "Charge parameters from a settings file.", "FILE"},
        {"log",
         "Also write the charge logs of the capture into DIR (made when missing), as the "
         "program would: the capture's base name is the port, the replay clock gives the times, "
         "and the end of the capture ends the last charge as the program's exit would.",
         "DIR"},
    });
    parser.addPositionalArgument("CAPTURE",
                                 "Raw bytes of the serial line, a trace file (APRO.TRC), or a "
                                 "charge log's CSV.");
}

} // namespace

std::string usage() {
    QCommandLineParser parser;
    describe(parser);
    return usageText(parser, "brevant-replay");
}

Options parseOptions(const std::vector<std::string>& arguments) {
    // QCommandLineParser takes the first entry as the program's name and skips it; without this
    // one the first real argument would be lost.
    QStringList line{"brevant-replay"};
    for (const std::string& argument : arguments) {
        line << QString::fromStdString(argument);
    }
    QCommandLineParser parser;
    describe(parser);
    // parse() only reports failure, where process() would print and end the program. Its result is
    // kept until help and version have been looked at.
    const bool parsed = parser.parse(line);
    Options options;
    // As any program does: --help and --version answer whatever else stands
    // beside them.
    options.help = parser.isSet("help");
    options.version = parser.isSet("version");
    if (options.help || options.version) {
        return options;
    }
    if (!parsed) {
        options.error = parser.errorText().toStdString();
        return options;
    }
    // Noted before the values are checked, since the defaults could not later be told from the
    // same values given by hand.
    options.captureTimingGiven = parser.isSet("interval") || parser.isSet("batch");
    if (parser.isSet("interval")) {
        const std::string value = parser.value("interval").toStdString();
        // from_chars accepts "inf" and "nan" for a double. NaN compares false with both limits, so
        // the range checks alone would let it through; isfinite catches it.
        if (!parseWhole(value, options.intervalSeconds) ||
            !std::isfinite(options.intervalSeconds) || options.intervalSeconds < 0 ||
            options.intervalSeconds > kMaxIntervalSeconds) {
            options.error =
                "--interval needs a number of seconds from 0 to 86400, not '" + value + "'";
            return options;
        }
    }
    if (parser.isSet("batch")) {
        const std::string value = parser.value("batch").toStdString();
        // Zero must not pass: replayCapture advances its offset by this value and would never
        // reach the end of the capture. A negative number already fails in parseWhole, because the
        // type is unsigned.
        if (!parseWhole(value, options.batchBytes) || options.batchBytes < 1 ||
            options.batchBytes > kMaxBatchBytes) {
            options.error =
                "--batch needs a whole number of bytes of at least 1, not '" + value + "'";
            return options;
        }
    }
    if (parser.isSet("log")) {
        options.logFolder = parser.value("log").toStdString();
        // An empty folder in Options means that no logs are wanted, so an explicit empty value has
        // to be an error here or the request would be dropped silently. An empty --params value is
        // refused for the same reason.
        if (options.logFolder.empty()) {
            options.error = "--log needs a folder";
            return options;
        }
    }
    if (parser.isSet("params")) {
        options.paramsFile = parser.value("params").toStdString();
        if (options.paramsFile.empty()) {
            options.error = "--params needs a file name";
            return options;
        }
    }
    const QStringList captures = parser.positionalArguments();
    if (captures.size() > 1) {
        options.error = "only one CAPTURE may be given";
    } else if (captures.isEmpty()) {
        options.error = "no CAPTURE given";
    } else if (captures.front().isEmpty()) {
        options.error = "CAPTURE must not be empty";
    } else {
        options.capturePath = captures.front().toStdString();
    }
    return options;
}

} // namespace brevant::replay
