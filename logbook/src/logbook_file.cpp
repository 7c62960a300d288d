#include "logbook/logbook_file.h"

#include "chargelog/log_naming.h"
#include "common/system_error_text.h"
#include "logbook/logbook_schema.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <sqlite3.h>
#include <string>
#include <system_error>
#include <variant>

namespace brevant {

namespace {

// A database that opened, or the reason the file cannot serve as the
// logbook.
using OpenAttempt = std::variant<sqlite::Database, std::string>;

// The failures of a file that will not get better by trying again. A busy
// database, a full disk or an I/O error is raised instead: moving such a
// file aside would hide a good logbook from the user.
bool fileIsUnusable(const SqliteError& e) {
    switch (e.resultCode() & 0xff) {
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
        return true;
    default:
        return false;
    }
}

// Whether the schema holds anything; an empty database at version 0 is a
// new logbook, a full one is another program's.
bool holdsTables(sqlite::Database& db) {
    sqlite::Statement objects = db.prepare("SELECT count(*) FROM sqlite_schema");
    objects.step();
    return objects.integer(0) > 0;
}

OpenAttempt tryOpen(const std::filesystem::path& file) {
    std::error_code ec;
    const auto status = std::filesystem::status(file, ec);
    // A folder or a FIFO in the logbook's place; SQLite would wait on a FIFO.
    if (!ec && status.type() != std::filesystem::file_type::regular) {
        return std::string("it is not a regular file");
    }
    const bool existed = !ec;
    try {
        sqlite::Database db(file);
        // Reads every page once: a file cut short or overwritten in part
        // opens, and fails only at the first read of a damaged page.
        {
            sqlite::Statement check = db.prepare("PRAGMA quick_check(1)");
            if (check.step() && check.text(0) != "ok") {
                std::string found = check.text(0);
                // Only one database is open on the connection.
                const std::string_view which = "*** in database main ***\n";
                if (found.starts_with(which)) {
                    found.erase(0, which.size());
                }
                return "the integrity check found: " + found;
            }
        }
        if (db.userVersion() == 0 && holdsTables(db)) {
            return std::string("it is a database of another program");
        }
        applyMigrations(db, logbookMigrations());
        return db;
    } catch (const NewerSchemaError& e) {
        return "its schema version is " + std::to_string(e.version()) +
               ", and this program knows " + std::to_string(e.newestKnown()) + " at most";
    } catch (const SqliteError& e) {
        // A logbook that cannot be made at all (a missing or read-only
        // folder) is not one to move aside.
        if (!existed || !fileIsUnusable(e)) {
            throw;
        }
        return e.reason();
    }
}

// Renames `from` to `to`, or to `to` with "-2", "-3", ... added when that
// name is taken: an earlier broken logbook is never overwritten.
std::filesystem::path moveToFreeName(const std::filesystem::path& from,
                                     const std::filesystem::path& to) {
    for (int n = 1;; ++n) {
        std::filesystem::path candidate = to;
        if (n > 1) {
            candidate += "-" + std::to_string(n);
        }
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, candidate.c_str(), RENAME_NOREPLACE) ==
            0) {
            return candidate;
        }
        if (errno != EEXIST) {
            throw LogbookError("Logbook " + from.string() + ": cannot move it to " +
                               candidate.string() + ": " + systemErrorText(errno));
        }
    }
}

// The files SQLite keeps beside a database: its write-ahead log and a
// rollback journal go with it, under the names SQLite looks for beside the
// new name, so that the sqlite3 shell sees in the broken file all that was
// written. The shared-memory index is rebuilt from the log; a stale one is
// removed.
void moveCompanions(const std::filesystem::path& file, const std::filesystem::path& movedTo) {
    for (const char* suffix : {"-wal", "-journal"}) {
        std::filesystem::path companion = file;
        companion += suffix;
        std::filesystem::path target = movedTo;
        target += suffix;
        if (std::filesystem::symlink_status(companion).type() !=
            std::filesystem::file_type::not_found) {
            moveToFreeName(companion, target);
        }
    }
    std::filesystem::path index = file;
    index += "-shm";
    std::error_code ignored;
    std::filesystem::remove(index, ignored);
}

std::string twoDigits(unsigned value) {
    char text[3];
    std::snprintf(text, sizeof text, "%02u", value % 100);
    return text;
}

} // namespace

std::filesystem::path brokenLogbookName(const std::filesystem::path& file,
                                        std::int64_t localWallClockMs) {
    using namespace std::chrono;
    const sys_seconds moment =
        floor<seconds>(sys_time<milliseconds>(milliseconds(localWallClockMs)));
    const sys_days day = floor<days>(moment);
    const year_month_day date(day);
    const hh_mm_ss time(moment - day);
    std::filesystem::path name = file;
    name += ".broken-" + std::to_string(static_cast<int>(date.year())) +
            twoDigits(static_cast<unsigned>(date.month())) +
            twoDigits(static_cast<unsigned>(date.day())) + "T" +
            twoDigits(static_cast<unsigned>(time.hours().count())) +
            twoDigits(static_cast<unsigned>(time.minutes().count())) +
            twoDigits(static_cast<unsigned>(time.seconds().count()));
    return name;
}

OpenedLogbook openLogbook(const std::filesystem::path& file, const TimeSource& time) {
    OpenAttempt first = tryOpen(file);
    if (auto* db = std::get_if<sqlite::Database>(&first)) {
        return {std::move(*db), std::nullopt};
    }
    const std::string& reason = std::get<std::string>(first);
    std::filesystem::path movedTo;
    try {
        movedTo =
            moveToFreeName(file, brokenLogbookName(file, time.localWallClockMs(time.unixMs())));
        moveCompanions(file, movedTo);
    } catch (const std::exception& e) {
        throw LogbookError("The logbook " + file.string() + " could not be read (" + reason +
                           ") nor moved aside: " + e.what());
    }
    OpenAttempt fresh = tryOpen(file);
    if (auto* db = std::get_if<sqlite::Database>(&fresh)) {
        return {std::move(*db), "The logbook " + file.string() + " could not be read (" + reason +
                                    "); it was moved to " + movedTo.string() +
                                    " and a new one made"};
    }
    throw LogbookError("Logbook " + file.string() +
                       ": a new logbook cannot be made: " + std::get<std::string>(fresh));
}

std::filesystem::path defaultLogbookFile() {
    return defaultChargesFolder().parent_path() / "logbook.sqlite";
}

} // namespace brevant
