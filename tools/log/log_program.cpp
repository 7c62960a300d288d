/*
 * Takes a command line all the way to an exit status. Help and version are answered first, then an
 * error of the command line is reported, and only after that are files touched: the logbook is
 * opened and lent to the command for the length of its run. Failures travel up as exceptions and
 * become a message and a status in runLog alone. The output stream is checked at the end, so
 * output that could not be written fails the run as well.
 */
#include "log_program.h"

#include "chargelog/log_naming.h"
#include "export_command.h"
#include "log_commands.h"
#include "logbook/logbook_error.h"
#include "logbook/logbook_file.h"
#include "store/registry_file.h"

#include <iostream>
#include <unistd.h>

namespace brevant::logtool {

namespace {

constexpr int kFailure = 1;
constexpr int kUsageError = 2;

// Hands `status` back so that a caller can report and return in one statement.
int fail(const LogEnvironment& environment, const std::string& message, int status) {
    *environment.err << "brevant-log: " << message << '\n' << std::flush;
    return status;
}

// The logbook the command names, else the user's, whose folder is made
// when missing (no charge has been logged yet). A notice that a broken file
// was moved aside is told here, once.
Logbook openGivenLogbook(const LogOptions& options, const LogEnvironment& environment) {
    std::filesystem::path file = options.logbookFile;
    // Only the user's own logbook gets its folder made here, not one named with --logbook. A
    // folder that already exists is no error to create_directories.
    if (file.empty()) {
        file = environment.logbookFile;
        std::error_code ec;
        std::filesystem::create_directories(file.parent_path(), ec);
        if (ec) {
            throw LogbookError("Cannot make the folder of the logbook " + file.string() + ": " +
                               ec.message());
        }
    }
    OpenedLogbook opened = openLogbook(file, *environment.time);
    if (opened.notice) {
        *environment.err << "brevant-log: " << *opened.notice << '\n';
    }
    return Logbook(std::move(opened.database));
}

void runCommand(const LogOptions& options, const LogEnvironment& environment) {
    // Branches off before a logbook is opened, so an export makes no folder and works even where
    // the logbook cannot be opened.
    if (*options.command == Command::Export) {
        return exportCommand(options, environment); // the log alone
    }
    Logbook logbook = openGivenLogbook(options, environment);
    // Holds references only, to the logbook above among others, so a command must not keep it
    // beyond its own call.
    const CommandContext context{logbook, options, environment};
    switch (*options.command) {
    case Command::Reindex:
        return reindexCommand(context);
    case Command::Charges:
        return chargesCommand(context);
    case Command::Cells:
        return cellsCommand(context);
    case Command::Trend:
        return trendCommand(context);
    case Command::Show:
        return showCommand(context);
    case Command::SetCell:
        return setCellCommand(context);
    case Command::Note:
        return noteCommand(context);
    // Export has returned above. It is listed, and there is no default, so that a compiler which
    // warns of unhandled enumerators points here when a Command is added.
    case Command::Export:
        break;
    }
}

} // namespace

LogEnvironment userLogEnvironment() {
    LogEnvironment environment;
    environment.settingsFile = settingsFilePath();
    environment.chargesFolder = defaultChargesFolder();
    environment.logbookFile = defaultLogbookFile();
    environment.out = &std::cout;
    environment.err = &std::cerr;
    environment.errIsTerminal = ::isatty(STDERR_FILENO) == 1;
    return environment;
}

int runLog(const std::vector<std::string>& arguments, const LogEnvironment& environment) {
    const LogOptions options = parseLogOptions(arguments);
    std::ostream& out = *environment.out;
    if (options.help) {
        out << usage(options.command) << std::flush;
        return out ? 0 : fail(environment, "cannot write the output", kFailure);
    }
    if (options.version) {
        out << "brevant-log " << BREVANT_VERSION << '\n' << std::flush;
        return out ? 0 : fail(environment, "cannot write the output", kFailure);
    }
    if (!options.error.empty()) {
        return fail(environment, options.error + " (--help lists the options)", kUsageError);
    }
    // UsageError is a BrevantError, so its handler has to stand first; the other way round a wrong
    // argument would end with 1 instead of 2.
    try {
        runCommand(options, environment);
    } catch (const UsageError& e) {
        return fail(environment, e.message(), kUsageError);
    } catch (const BrevantError& e) {
        return fail(environment, e.message(), kFailure);
    } catch (const std::filesystem::filesystem_error& e) {
        return fail(environment, e.what(), kFailure);
    }
    // Buffered output may fail only when it is flushed. Without the flush before the test, a full
    // disk could still end with status 0.
    out.flush();
    if (!out) {
        return fail(environment, "cannot write the output", kFailure);
    }
    return 0;
}

} // namespace brevant::logtool
