/*
 * Holds the tool's commands and options as two fixed tables and finds entries in them by a plain
 * search from the front. A command is found by its name or by its enum value, an option by its
 * name, and appliesTo tells whether an option goes with a command. Both tables last as long as the
 * program, so the pointers, references and spans handed out stay valid. The name lookups report an
 * unknown name with nullptr, while entryOf counts on a row being there.
 */
#include "command_table.h"

#include <algorithm>
#include <array>

namespace brevant::logtool {

namespace {

// Each Command needs one row here, as entryOf dereferences what it finds. The array's size follows
// from the rows. Names must differ, since the first match wins.
constexpr std::array kCommands{
    CommandEntry{Command::Reindex, "reindex", "[DIR...]",
                 "Rebuild the logbook from the charge logs' sidecars under each DIR (default: "
                 "the log folder of the settings, else the charges folder), and mark the logs "
                 "that are gone."},
    CommandEntry{Command::Charges, "charges", "", "List the charges, newest first."},
    CommandEntry{Command::Cells, "cells", "", "List the cells that the charges name."},
    CommandEntry{Command::Trend, "trend", "ID",
                 "List the cell's charges oldest first, each with its capacity in percent of "
                 "the rated one (else of the median of the first five completed charges) and "
                 "the figures outside the fences of the cell's earlier charges."},
    CommandEntry{Command::Show, "show", "LOG", "Show the figures of the charge logged in LOG."},
    CommandEntry{Command::SetCell, "set-cell", "LOG ID",
                 "Name the cell ID as the one charged in LOG, in its sidecar and in the "
                 "logbook."},
    CommandEntry{Command::Note, "note", "LOG TEXT",
                 "Keep TEXT as the note of the charge logged in LOG (an empty TEXT removes it)."},
    CommandEntry{Command::Export, "export", "LOG",
                 "Print the rows of the charge logged in LOG, with its header, as they stand "
                 "in it; with --points, over a long stretch, only each column's first and last "
                 "row and those of its least and greatest current and voltage."},
};

} // namespace

std::span<const CommandEntry> commandEntries() {
    return kCommands;
}

// Built on the first call and shared by the later ones. It is not constexpr like the commands
// because each entry holds a std::vector, whose heap memory cannot outlast constant evaluation.
const std::vector<OptionEntry>& optionEntries() {
    using enum Command;
    // The fields are name, value, help and commands. An empty value makes the option a bare
    // switch, and an empty command list offers it with every command, so a new option meant for
    // one command must name it.
    static const std::vector<OptionEntry> entries{
        {"help", "", "Show this help and exit.", {}},
        {"version", "", "Show the version and exit.", {}},
        {"logbook",
         "FILE",
         "The logbook (default: $XDG_DATA_HOME/Brevant/logbook.sqlite, made when missing).",
         {}},
        {"format",
         "FORMAT",
         "table (aligned columns, rounded; the default), csv or json (every figure as "
         "stored).",
         {Charges, Cells, Trend, Show}},
        {"cell", "ID", "Only the charges of the cell ID.", {Charges}},
        {"port", "LABEL", "Only the charges on the port LABEL (COM3, ttyUSB0).", {Charges}},
        {"since",
         "YYYY-MM-DD",
         "Only the charges started on that day (local time) or later.",
         {Charges}},
        {"name", "NAME", "The cell's name ('' removes it).", {SetCell}},
        {"chemistry",
         "CHEMISTRY",
         "The cell's chemistry, such as Li-ion ('' removes it).",
         {SetCell}},
        {"rated-mah", "MAH", "The cell's rated capacity, mAh.", {SetCell}},
        {"nominal-v", "VOLTS", "The cell's nominal voltage, V.", {SetCell}},
        {"from", "SECONDS", "Only the rows from this Test Time on (default: the first).", {Export}},
        {"to", "SECONDS", "Only the rows up to this Test Time (default: the last).", {Export}},
        {"points",
         "N",
         "Cut the stretch into N equal columns of time (1 to 65536) and, when it holds more "
         "than 6 x N rows, print only each column's first and last row and the rows of its "
         "least and greatest current and voltage.",
         {Export}},
    };
    return entries;
}

// "help" has an empty list and so applies to all; "cell" lists Charges and applies to nothing
// else, as trend and set-cell take their ID as an argument.
bool appliesTo(const OptionEntry& option, Command command) {
    return option.commands.empty() || std::find(option.commands.begin(), option.commands.end(),
                                                command) != option.commands.end();
}

// The whole name must match, case included: "reindex" is found, "re" is not.
const CommandEntry* commandNamed(std::string_view name) {
    for (const CommandEntry& entry : kCommands) {
        if (entry.name == name) {
            return &entry;
        }
    }
    return nullptr;
}

// Has no answer for a Command without a row: the end iterator would be dereferenced. Adding an
// enumerator therefore means adding its row in kCommands.
const CommandEntry& entryOf(Command command) {
    return *std::find_if(kCommands.begin(), kCommands.end(),
                         [&](const CommandEntry& entry) { return entry.command == command; });
}

// The names are kept without dashes, so the caller must strip them: "format" is found, "--format"
// is not. The pointer goes into the static vector, which is not changed after it is built.
const OptionEntry* optionNamed(std::string_view name) {
    for (const OptionEntry& entry : optionEntries()) {
        if (entry.name == name) {
            return &entry;
        }
    }
    return nullptr;
}

// Makes a std::string of its own, for callers that join the name into a message.
std::string commandName(Command command) {
    return std::string(entryOf(command).name);
}

} // namespace brevant::logtool
