#pragma once
// A database's schema grows by migrations: version n is what migrations 1
// to n made of an empty database, and the database tells its version in
// PRAGMA user_version. Opening brings it to the newest version this program
// knows, the missing migrations applied in order within one transaction, so
// that another process never sees, and a crash never leaves, a half-made
// schema.

#include "logbook/logbook_error.h"
#include "logbook/sqlite_database.h"

#include <span>
#include <string>
#include <string_view>

namespace brevant {

struct Migration {
    int version;          // 1, 2, ... in the order they apply
    std::string_view sql; // statements that take no values
};

// The database was made by a newer program, whose schema this one does not
// know: writing it could spoil it, reading it could misread it.
class NewerSchemaError : public LogbookError {
  public:
    NewerSchemaError(const std::string& message, int version, int newestKnown)
        : LogbookError(message), version_(version), newestKnown_(newestKnown) {}
    int version() const noexcept { return version_; }
    int newestKnown() const noexcept { return newestKnown_; }

  private:
    int version_;
    int newestKnown_;
};

// Brings `db` to the last of `migrations` (versions 1, 2, ... with no gap;
// std::logic_error otherwise) and returns that version. Raises
// NewerSchemaError, changing nothing, when `db` is at a later version, and
// SqliteError, changing nothing, when a migration fails.
int applyMigrations(sqlite::Database& db, std::span<const Migration> migrations);

} // namespace brevant
