/*
 * Turns the replay tool's arguments into an Options value. A bad command line neither throws nor
 * ends the program: parseOptions stops at the first problem and leaves its text in error, so a
 * caller must look at help, version and error before any other field. usage and parseOptions fill
 * their parsers through the same describe, which keeps the help text and the accepted options
 * alike. Numbers and times go through parseWhole and wallClockMsOf, which refuse text with
 * anything left over.
 */
#include "replay_options.h"

#include "chargelog/charge_identity.h"
#include "common/command_line.h"

#include <QCommandLineParser>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace brevant::replay {

namespace {

// A day per frame is far beyond any charger's pace and keeps the simulated
// clock exact in milliseconds for any capture size.
constexpr double kMaxIntervalSeconds = 86400;
constexpr std::size_t kMaxBatchBytes = std::size_t{1} << 30;

// Numbers read the same in every locale: a script's command line must not
// change meaning with the user's language.
template <typename T> bool parseWhole(const std::string& text, T& value) {
    // from_chars stops at the first character it cannot use, so the end is compared too: "12x"
    // stores 12 in value and still gives false. Callers must not use value after a false. For a
    // double, "inf" and "nan" pass here and are left to the caller's range checks.
    const char* end = text.data() + text.size();
    auto result = std::from_chars(text.data(), end, value);
    return !text.empty() && result.ec == std::errc{} && result.ptr == end;
}

// parseOptions asks for these options by the same names, so a name changed here alone would make
// its isSet answer false.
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
        {"cell", "With --log: the cell the logged charges name, its id (e.g. A17).", "ID"},
        {"logbook",
         "With --log: index the logged charges in the logbook FILE (else the user's logbook).",
         "FILE"},
        {"start",
         "Start the replay clock at the local time TIME, YYYY-MM-DDTHH:MM:SS (default "
         "2000-01-01T00:00:00), so that replays of captures make a history.",
         "TIME"},
    });
    parser.addPositionalArgument("CAPTURE",
                                 "Raw bytes of the serial line, a trace file (APRO.TRC), or a "
                                 "charge log's CSV.");
}

} // namespace

std::optional<std::int64_t> wallClockMsOf(const std::string& text) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    char tail = 0;
    // The %c catches whatever follows the seconds. "2026-1-01T08:00:00x" has 19 characters too,
    // but it fills seven fields instead of six and is refused.
    if (text.size() != 19 || std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &year, &month,
                                         &day, &hour, &minute, &second, &tail) != 6) {
        return std::nullopt;
    }
    // std::tm counts years from 1900 and months from 0, so December 2026 is 126 and 11.
    std::tm wanted{};
    wanted.tm_year = year - 1900;
    wanted.tm_mon = month - 1;
    wanted.tm_mday = day;
    wanted.tm_hour = hour;
    wanted.tm_min = minute;
    wanted.tm_sec = second;
    std::tm normal = wanted;
    // The replay's local clock is its own UTC: no zone, no daylight saving.
    const std::time_t at = ::timegm(&normal);
    // timegm moves an impossible time to a real one in the copy: 2026-02-30 comes back as 2 March,
    // month 2 against the wanted 1, and a second of 60 runs into the next minute. A field that
    // differs therefore means the time does not exist.
    if (year < 1970 || normal.tm_year != wanted.tm_year || normal.tm_mon != wanted.tm_mon ||
        normal.tm_mday != wanted.tm_mday || normal.tm_hour != wanted.tm_hour ||
        normal.tm_min != wanted.tm_min || normal.tm_sec != wanted.tm_sec) {
        return std::nullopt;
    }
    // 2000-01-01T00:00:00 gives 946684800 seconds and so 946684800000 ms, the same value as
    // kReplayClockStartMs.
    return static_cast<std::int64_t>(at) * 1000;
}

std::string usage() {
    QCommandLineParser parser;
    describe(parser);
    return usageText(parser, "brevant-replay");
}

Options parseOptions(const std::vector<std::string>& arguments) {
    // The parser takes the first entry for the program's name, so `arguments` must come without it
    // or the first real argument would be lost.
    QStringList line{"brevant-replay"};
    for (const std::string& argument : arguments) {
        line << QString::fromStdString(argument);
    }
    QCommandLineParser parser;
    describe(parser);
    // Unlike process(), parse() only reports a failure. The result is held back until help and
    // version have been looked at.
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
    // Set by presence, not by value: "--interval 1" counts although it equals the default.
    options.captureTimingGiven = parser.isSet("interval") || parser.isSet("batch");
    if (parser.isSet("interval")) {
        const std::string value = parser.value("interval").toStdString();
        // A NaN would slip through both range comparisons, so isfinite is needed. 0 is allowed and
        // keeps the replay clock at its start.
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
        // 0 must not get through: replayCapture moves on by this many bytes and would never reach
        // the end of the capture.
        if (!parseWhole(value, options.batchBytes) || options.batchBytes < 1 ||
            options.batchBytes > kMaxBatchBytes) {
            options.error =
                "--batch needs a whole number of bytes of at least 1, not '" + value + "'";
            return options;
        }
    }
    if (parser.isSet("log")) {
        options.logFolder = parser.value("log").toStdString();
        // In Options an empty folder means that no logs are written, so an empty --log is refused
        // here instead of quietly logging nothing.
        if (options.logFolder.empty()) {
            options.error = "--log needs a folder";
            return options;
        }
    }
    options.cellId = parser.value("cell").toStdString();
    options.logbookFile = parser.value("logbook").toStdString();
    // Needs logFolder to have been read above. With both options given, the message names --cell.
    if (parser.isSet("cell") || parser.isSet("logbook")) {
        if (options.logFolder.empty()) {
            options.error = std::string(parser.isSet("cell") ? "--cell" : "--logbook") +
                            " needs --log DIR: only logged charges are indexed";
            return options;
        }
    }
    if (parser.isSet("cell")) {
        CellInfo cell;
        cell.id = options.cellId;
        if (const auto problem = cellProblem(cell)) {
            options.error = "--cell: the cell's " + *problem;
            return options;
        }
    }
    if (parser.isSet("logbook") && options.logbookFile.empty()) {
        options.error = "--logbook needs a file name";
        return options;
    }
    if (parser.isSet("start")) {
        const std::string value = parser.value("start").toStdString();
        options.clockStartMs = wallClockMsOf(value);
        if (!options.clockStartMs) {
            options.error =
                "--start needs a local time YYYY-MM-DDTHH:MM:SS from 1970 on, not '" + value + "'";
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
    // Looked at last, so a bad option value is told before a missing CAPTURE. capturePath is
    // filled only when there is exactly one and it is not empty.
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
