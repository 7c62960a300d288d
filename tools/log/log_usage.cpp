/*
 * Builds the help texts as one string from the command and option tables, so that a new table
 * entry appears without a change here. With a command given, the text holds its usage line, its
 * summary and the options that apply to it; without one, it lists the commands and the options
 * tied to none. Both share one two-column layout.
 */
#include "command_table.h"
#include "log_options.h"

#include <algorithm>

namespace brevant::logtool {

namespace {

// Two columns, the second wrapped at 80 characters.
void appendItem(std::string& text, const std::string& left, std::string_view right,
                std::size_t rightColumn) {
    constexpr std::size_t kWidth = 80;
    std::string line = "  " + left;
    // A left text too long for its column pushes the right one along and keeps two spaces between
    // them: 25 characters and the indent make 27, so the help starts at 29 instead of 24. Wrapped
    // lines still start at `rightColumn`.
    line.resize(std::max(line.size() + 2, rightColumn), ' ');
    bool lineHasWord = false;
    std::size_t at = 0;
    while (at < right.size()) {
        const std::size_t end = std::min(right.find(' ', at), right.size());
        const std::string_view word = right.substr(at, end - at);
        // The 1 is the space before the word: a line of 74 takes a word of 5, which makes exactly
        // 80, but not one of 6. The first word on a line is never wrapped, so an overlong word
        // runs past the width and leaves no blank line.
        if (lineHasWord && line.size() + 1 + word.size() > kWidth) {
            text += line + "\n";
            line.assign(rightColumn, ' ');
            lineHasWord = false;
        }
        if (lineHasWord) {
            line += ' ';
        }
        line += word;
        lineHasWord = true;
        at = end + 1;
    }
    text += line + "\n";
}

// The short form is the name's first letter, which matches the -h and -v that the parser accepts.
std::string optionLabel(const OptionEntry& option) {
    std::string label;
    if (option.name == "help" || option.name == "version") {
        label = std::string("-") + option.name[0] + ", ";
    }
    label += "--" + std::string(option.name);
    if (!option.value.empty()) {
        label += " <" + std::string(option.value) + ">";
    }
    return label;
}

void appendOptions(std::string& text, std::optional<Command> command) {
    text += "Options:\n";
    for (const OptionEntry& option : optionEntries()) {
        if (command ? appliesTo(option, *command) : option.commands.empty()) {
            appendItem(text, optionLabel(option), option.help, 24);
        }
    }
}
} // namespace

std::string usage(std::optional<Command> command) {
    std::string text;
    if (command) {
        const CommandEntry& entry = entryOf(*command);
        text = "Usage: brevant-log " + std::string(entry.name) + " [options]";
        if (!entry.arguments.empty()) {
            text += " " + std::string(entry.arguments);
        }
        text += "\n" + std::string(entry.summary) + "\n\n";
        appendOptions(text, command);
        return text;
    }
    text = "Usage: brevant-log COMMAND [options] [arguments]\n"
           "Lists the charges that the logbook gathers from the charge logs, a cell's trend\n"
           "and the figures that stand out, and sets a charge's cell or note in its sidecar\n"
           "and in the logbook.\n\nCommands:\n";
    for (const CommandEntry& entry : commandEntries()) {
        std::string left(entry.name);
        if (!entry.arguments.empty()) {
            left += " " + std::string(entry.arguments);
        }
        appendItem(text, left, entry.summary, 20);
    }
    text += "\n";
    appendOptions(text, std::nullopt);
    text += "\n\"brevant-log COMMAND --help\" lists the options of a command.\n";
    return text;
}

} // namespace brevant::logtool
