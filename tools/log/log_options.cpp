/*
 * Turns the words of a command line into a LogOptions, or into the text of the first error met.
 * One pass over the words looks for help, version and a command's name. Unless help or version is
 * asked for, a second pass splits the words into options and positional arguments; the options are
 * then applied in the order given, and the positional arguments last, by command. A wrong word is
 * not thrown but makes a step return false with its reason stored, and parsing stops there. A
 * result that carries an error may therefore be half filled, and its other fields are not to be
 * relied on.
 */
#include "log_options.h"

#include "command_table.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>

namespace brevant::logtool {

namespace {

// Numbers read the same in every locale: a script's command line must not
// change meaning with the user's language.
std::optional<double> positiveNumber(const std::string& text) {
    // from_chars takes no leading space or plus sign, and the parse must reach the end of the
    // text: "3.6V" stops at the V and is refused. It does read "inf" and "nan", and a NaN would
    // pass the comparison with zero, so isfinite has to be tested as well.
    double value = 0;
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    if (text.empty() || result.ec != std::errc{} || result.ptr != end || !std::isfinite(value) ||
        value <= 0) {
        return std::nullopt;
    }
    return value;
}

// A Test Time: a finite number of seconds, not negative.
std::optional<double> seconds(const std::string& text) {
    // The same strict reading as positiveNumber, except that 0 passes: a stretch may begin at the
    // very start of the Test Time.
    double value = 0;
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    if (text.empty() || result.ec != std::errc{} || result.ptr != end || !std::isfinite(value) ||
        value < 0) {
        return std::nullopt;
    }
    return value;
}

// The local midnight that starts the day "YYYY-MM-DD"; none for another
// text or a day no calendar has (2026-02-30).
std::optional<std::int64_t> localMidnight(const std::string& text) {
    // Reads exactly `count` digits, so a sign or a space inside a field is refused. It does not
    // check the text's length; the caller must have done so.
    const auto digitsAt = [&](std::size_t from, std::size_t count, int& value) {
        value = 0;
        for (std::size_t i = from; i < from + count; ++i) {
            if (text[i] < '0' || text[i] > '9') {
                return false;
            }
            value = value * 10 + (text[i] - '0');
        }
        return true;
    };
    int year = 0;
    int month = 0;
    int day = 0;
    // The length test has to come first: the tests after it index as far as text[9]. With the year
    // from 1970 on, "1969-12-31" gives none.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !digitsAt(0, 4, year) ||
        !digitsAt(5, 2, month) || !digitsAt(8, 2, day) || year < 1970) {
        return std::nullopt;
    }
    std::tm local{};
    // std::tm counts years from 1900 and months from 0, so 2026-02-30 goes in as 126, 1, 30.
    // mktime turns that into March 2, the month comes back as 2 instead of 1, and the comparison
    // below refuses the day.
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    // -1 leaves it to the C library to find out whether summer time holds on that day. A fixed 0
    // would put the result an hour off midnight on summer days.
    local.tm_isdst = -1;
    const std::time_t at = std::mktime(&local);
    // mktime moves a day that does not exist into the next month; a
    // midnight that a clock change skips becomes the first hour there is.
    if (at == -1 || local.tm_year != year - 1900 || local.tm_mon != month - 1 ||
        local.tm_mday != day) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(at);
}

// An option as it stood on the command line, its value not yet checked. `entry` is borrowed from
// the command table, and its address tells whether two options are the same.
struct GivenOption {
    const OptionEntry* entry;
    std::string value;
};

// Every option given, and the arguments that are no option; false with the
// reason when an option is unknown, lacks its value or comes twice.
bool splitArguments(const std::vector<std::string>& arguments, std::vector<GivenOption>& given,
                    std::vector<std::string>& positional, std::string& error) {
    // Set by the first "--". Each word after it is positional, which is how a note that starts
    // with a dash can be given: note LOG -- "-5 degrees outside".
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (optionsEnded || argument == "-" || !argument.starts_with('-')) {
            positional.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        std::string name;
        std::optional<std::string> value;
        if (argument == "-h" || argument == "-v") {
            name = argument == "-h" ? "help" : "version";
        } else if (argument.starts_with("--")) {
            name = argument.substr(2);
            // Only the first '=' splits, so --name=a=b gives the value "a=b". --name= gives an
            // empty value that still counts as given, which is why `value` is an optional and not
            // just a string.
            if (const std::size_t equals = name.find('='); equals != std::string::npos) {
                value = name.substr(equals + 1);
                name.resize(equals);
            }
        } else {
            // Reached by a single dash with anything but h or v after it, so short options cannot
            // be bundled, and a positional argument such as "-5" needs "--" before it.
            error = "Unknown option '" + argument.substr(1) + "'.";
            return false;
        }
        const OptionEntry* entry = optionNamed(name);
        if (entry == nullptr) {
            error = "Unknown option '" + name + "'.";
            return false;
        }
        // The table's `value` is the placeholder that the help prints between angle brackets; when
        // it is empty, the option is a plain switch.
        if (entry->value.empty() && value) {
            error = "--" + name + " takes no value";
            return false;
        }
        if (!entry->value.empty() && !value) {
            if (i + 1 == arguments.size()) {
                error = "Missing value after '--" + name + "'.";
                return false;
            }
            // The next word is the value whatever it looks like, a leading dash included.
            // Advancing i here keeps the loop from reading that word again as an argument.
            value = arguments[++i];
        }
        // Comparing table entries finds a repeat in either spelling, as in --cell=A --cell B. It
        // is refused so that neither value wins silently.
        if (std::any_of(given.begin(), given.end(),
                        [&](const GivenOption& g) { return g.entry == entry; })) {
            error = "--" + name + " is given twice";
            return false;
        }
        given.push_back({entry, value.value_or("")});
    }
    return true;
}

// The option's value into `options`; false with the reason when it is not
// one the option takes.
bool takeOption(const GivenOption& option, LogOptions& options) {
    // The branches below go by the table's names. An option that matches none of them is accepted
    // and its value dropped, so a new table entry that carries a value needs a branch here too.
    const std::string_view name = option.entry->name;
    const std::string& value = option.value;
    // Returns false at all times, so that a branch can store the reason and leave in one
    // statement. For --points 0 it stores "--points needs a whole number from 1 to 65536, not
    // '0'".
    const auto refuse = [&](const std::string& what) {
        options.error = "--" + std::string(name) + " needs " + what + ", not '" + value + "'";
        return false;
    };
    if (name == "logbook") {
        // An empty path in LogOptions stands for the user's own logbook, so --logbook= would
        // quietly work on that one if it were let through.
        if (value.empty()) {
            options.error = "--logbook needs a file name";
            return false;
        }
        options.logbookFile = value;
    } else if (name == "format") {
        if (value == "table") {
            options.format = OutputFormat::Table;
        } else if (value == "csv") {
            options.format = OutputFormat::Csv;
        } else if (value == "json") {
            options.format = OutputFormat::Json;
        } else {
            return refuse("table, csv or json");
        }
    } else if (name == "cell" || name == "port") {
        // The conditional after the check yields the field itself, not a copy, so one assignment
        // serves both options. The numeric pairs below do the same.
        if (value.empty()) {
            options.error = "--" + std::string(name) + " needs " +
                            (name == "cell" ? "a cell's ID" : "a port's label");
            return false;
        }
        (name == "cell" ? options.cellId : options.port) = value;
    } else if (name == "since") {
        options.sinceUnixS = localMidnight(value);
        if (!options.sinceUnixS) {
            return refuse("a day YYYY-MM-DD");
        }
    } else if (name == "name") {
        options.name = value;
    } else if (name == "chemistry") {
        options.chemistry = value;
    } else if (name == "rated-mah" || name == "nominal-v") {
        const std::optional<double> number = positiveNumber(value);
        if (!number) {
            return refuse(name == "rated-mah" ? "a positive number of mAh"
                                              : "a positive number of volts");
        }
        (name == "rated-mah" ? options.ratedCapacityMah : options.nominalVoltage) = number;
    } else if (name == "from" || name == "to") {
        const std::optional<double> time = seconds(value);
        if (!time) {
            return refuse("a number of seconds, not negative");
        }
        (name == "from" ? options.fromS : options.toS) = time;
    } else if (name == "points") {
        // For an unsigned type from_chars accepts no minus sign, so "-1" is refused and does not
        // wrap round. 4294967296 fails with a range error, and 65537 fits the type but is over the
        // limit.
        std::uint32_t count = 0;
        const char* end = value.data() + value.size();
        const auto result = std::from_chars(value.data(), end, count);
        if (value.empty() || result.ec != std::errc{} || result.ptr != end || count < 1 ||
            count > kMostExportPoints) {
            return refuse("a whole number from 1 to " + std::to_string(kMostExportPoints));
        }
        options.points = count;
    }
    return true;
}

// The arguments after the command's name into `options`.
bool takeArguments(Command command, const std::vector<std::string>& arguments,
                   LogOptions& options) {
    const CommandEntry& entry = entryOf(command);
    const std::string name(entry.name);
    // The exact number of positional arguments. Reindex also gets 0, but it returns before the
    // number is compared, as it takes any number of folders, none included.
    const std::size_t wanted =
        command == Command::Trend || command == Command::Show || command == Command::Export ? 1
        : command == Command::SetCell || command == Command::Note                           ? 2
                                                                                            : 0;
    if (command == Command::Reindex) {
        for (const std::string& folder : arguments) {
            if (folder.empty()) {
                options.error = "a DIR must not be empty";
                return false;
            }
            options.folders.emplace_back(folder);
        }
        return true;
    }
    if (arguments.size() > wanted) {
        // Index `wanted` is the first argument too many: "show a.csv b.csv" complains of b.csv.
        options.error = "unexpected argument: " + arguments[wanted];
        return false;
    }
    if (arguments.size() < wanted) {
        options.error = name + " needs " + std::string(entry.arguments);
        return false;
    }
    if (command == Command::Trend) {
        options.cellId = arguments[0];
    } else if (wanted > 0) {
        options.log = arguments[0];
    }
    if (command == Command::SetCell) {
        options.cellId = arguments[1];
    } else if (command == Command::Note) {
        options.note = arguments[1];
    }
    // Both commands have set cellId just above, so it holds a value when it is read here. An empty
    // note is not refused, as it has a meaning of its own.
    if ((command == Command::Trend || command == Command::SetCell) && options.cellId->empty()) {
        options.error = "the cell's ID must not be empty";
        return false;
    }
    if (wanted > 0 && command != Command::Trend && options.log.empty()) {
        options.error = "LOG must not be empty";
        return false;
    }
    return true;
}
} // namespace

LogOptions parseLogOptions(const std::vector<std::string>& arguments) {
    LogOptions options;
    // As any program does: --help and --version answer whatever else stands
    // beside them, a wrong option included.
    for (const std::string& argument : arguments) {
        // Words behind "--" are plain arguments, so a note whose text is "-h" does not bring up
        // the help.
        if (argument == "--") {
            break;
        }
        options.help = options.help || argument == "-h" || argument == "--help";
        options.version = options.version || argument == "-v" || argument == "--version";
        // Only picks whose help is shown, from the first word that is a command's name. The word
        // may really be an option's value, since this pass does not tell the two apart.
        if (const CommandEntry* entry = commandNamed(argument); entry && !options.command) {
            options.command = entry->command;
        }
    }
    if (options.help || options.version) {
        return options;
    }
    // Drops that guess. In "--port show charges" the first pass finds Show, but "show" is the
    // port's label and the command is charges, the first positional argument.
    options.command.reset();
    std::vector<GivenOption> given;
    std::vector<std::string> positional;
    if (!splitArguments(arguments, given, positional, options.error)) {
        return options;
    }
    if (positional.empty()) {
        options.error = "no COMMAND given";
        return options;
    }
    const CommandEntry* entry = commandNamed(positional.front());
    if (entry == nullptr) {
        options.error = "unknown command '" + positional.front() + "'";
        return options;
    }
    options.command = entry->command;
    // Options can be judged only now that the command is known, and so they may stand before or
    // after its name. Whether an option applies is asked before its value is read: a misplaced
    // option is reported as such even if its value is wrong too.
    for (const GivenOption& option : given) {
        if (!appliesTo(*option.entry, *options.command)) {
            options.error = "--" + std::string(option.entry->name) + " does not apply to " +
                            commandName(*options.command);
            return options;
        }
        if (!takeOption(option, options)) {
            return options;
        }
    }
    if (!takeArguments(*options.command,
                       std::vector<std::string>(positional.begin() + 1, positional.end()),
                       options)) {
        return options;
    }
    // Checked once both are in, as either may be given first. Equal times pass, and one time alone
    // has nothing to be compared with.
    if (options.fromS && options.toS && *options.fromS > *options.toS) {
        // to_chars gives the shortest text that reads back as the same number, in every locale:
        // 600.5 stays "600.5", where std::to_string would give "600.500000". No double needs more
        // than 24 characters that way, so the buffer suffices.
        const auto text = [](double value) {
            char buffer[32];
            const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
            return std::string(buffer, end);
        };
        options.error = "--from " + text(*options.fromS) + " is after --to " + text(*options.toS);
    }
    return options;
}

} // namespace brevant::logtool
