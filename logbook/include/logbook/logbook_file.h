#pragma once
// Opening the logbook's file. The logbook only gathers what the charge logs
// hold, besides the user's cells and notes; a file that cannot be read must
// not keep the program from recording. Such a file (corrupt, unreadable, no
// database, another program's database, or one of a newer schema than this
// program knows) is moved aside, kept for the user to look at, and a new
// logbook is made in its place; the caller tells the user once.
//
// A database that is only busy (another process writing it) is never taken
// for a broken one.

#include "common/time_source.h"
#include "logbook/sqlite_database.h"

#include <filesystem>
#include <optional>
#include <string>

namespace brevant {

struct OpenedLogbook {
    sqlite::Database database; // at kLogbookSchemaVersion
    // When the file was moved aside: "The logbook <file> could not be read
    // (<reason>); it was moved to <file>.broken-<YYYYMMDDTHHMMSS> and a new
    // one made".
    std::optional<std::string> notice;
};

// Opens `file`, making it when there is none, and brings it to the current
// schema. The time of the name of a file moved aside is `time`'s local wall
// clock. Raises LogbookError naming the file when even a new logbook cannot
// be made, or the broken one cannot be moved aside (its folder read-only,
// say).
OpenedLogbook openLogbook(const std::filesystem::path& file, const TimeSource& time);

// The user's logbook, whatever folder the charges are logged to:
// ${XDG_DATA_HOME:-$HOME/.local/share}/Brevant/logbook.sqlite.
std::filesystem::path defaultLogbookFile();

// `<file>.broken-<YYYYMMDDTHHMMSS>` at `localWallClockMs` (as
// TimeSource::localWallClockMs gives it).
std::filesystem::path brokenLogbookName(const std::filesystem::path& file,
                                        std::int64_t localWallClockMs);

} // namespace brevant
