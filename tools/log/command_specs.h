#pragma once
// What brevant-log's commands and options are: the one table that the
// command line is read by and its help is written from.

#include "log_options.h"

#include <span>
#include <string_view>
#include <vector>

namespace brevant::logtool {

struct CommandSpec {
    Command command;
    std::string_view name;
    std::string_view arguments; // as the synopsis shows them
    std::string_view summary;
};

struct OptionSpec {
    std::string_view name;
    std::string_view value; // empty: the option takes none
    std::string_view help;
    std::vector<Command> commands; // empty: every command
};

std::span<const CommandSpec> commandSpecs();
const std::vector<OptionSpec>& optionSpecs();

bool appliesTo(const OptionSpec& option, Command command);
const CommandSpec* commandNamed(std::string_view name);
const CommandSpec& specOf(Command command);
const OptionSpec* optionNamed(std::string_view name);

} // namespace brevant::logtool
