#pragma once
// brevant-log as a whole: the command line, the logbook it opens and each
// command's output. Exit status 0 when the command did its work, 1 when it
// could not (a logbook, log or sidecar that cannot be read or written), 2
// for a command line that does not make a command.

#include "common/time_source.h"

#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

namespace brevant::logtool {

// The user's files the program reads and writes, and where it writes to;
// tests give folders and streams of their own.
struct LogEnvironment {
    std::filesystem::path settingsFile;  // its log folder is reindex's default
    std::filesystem::path chargesFolder; // when the settings name no folder
    std::filesystem::path logbookFile;   // without --logbook; its folder is made
    const TimeSource* time = &eventLoopTime();
    std::ostream* out = nullptr;
    std::ostream* err = nullptr;
    // Reindexing tells its progress on a terminal only: in a file or a
    // pipe it would be noise.
    bool errIsTerminal = false;
};

// The user's settings, charges folder and logbook; the standard streams.
LogEnvironment userLogEnvironment();

// `arguments` without the program's name.
int runLog(const std::vector<std::string>& arguments, const LogEnvironment& environment);

} // namespace brevant::logtool
