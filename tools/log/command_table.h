#pragma once
// What brevant-log's commands and options are: the one table that the
// command line is read by and its help is written from.

#include "log_options.h"

#include <span>
#include <string_view>
#include <vector>

namespace brevant::logtool {

struct CommandEntry {
    Command command;
    std::string_view name;
    std::string_view arguments; // as the synopsis shows them
    std::string_view summary;
};

struct OptionEntry {
    std::string_view name;
    std::string_view value; // empty: the option takes none
    std::string_view help;
    std::vector<Command> commands; // empty: every command
};

std::span<const CommandEntry> commandEntries();
const std::vector<OptionEntry>& optionEntries();

bool appliesTo(const OptionEntry& option, Command command);
const CommandEntry* commandNamed(std::string_view name);
const CommandEntry& entryOf(Command command);
const OptionEntry* optionNamed(std::string_view name);

} // namespace brevant::logtool
