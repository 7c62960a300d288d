#pragma once
// Each command of brevant-log on an open logbook. A command raises
// UsageError for an argument that names no thing it can work on (a LOG that
// is no charge log's name, a cell or note no sidecar may hold), and the
// logbook's and the charge logs' errors as they come.

#include "common/errors.h"
#include "log_options.h"
#include "log_program.h"
#include "logbook/logbook.h"

namespace brevant::logtool {

class UsageError : public BrevantError {
    using BrevantError::BrevantError;
};

struct CommandContext {
    Logbook& logbook;
    const LogOptions& options;
    const LogEnvironment& environment;
};

// LOG as the logbook names it, absolute; a UsageError unless it is named
// as a charge log is, and an error unless it is a regular file there.
std::filesystem::path chargeLogGiven(const std::filesystem::path& given);

void reindexCommand(const CommandContext& context);
void chargesCommand(const CommandContext& context);
void cellsCommand(const CommandContext& context);
void trendCommand(const CommandContext& context);
void showCommand(const CommandContext& context);
void setCellCommand(const CommandContext& context);
void noteCommand(const CommandContext& context);

} // namespace brevant::logtool
