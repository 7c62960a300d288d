#pragma once
// The texts of SqliteError: the file, what was being done, and SQLite's own
// words, with the system's where a system call failed.

#include "logbook/logbook_error.h"

#include <filesystem>
#include <string>

struct sqlite3;

namespace brevant::sqlite {

// "Logbook <file>: <what>: <SQLite's message>[: <the system's message>]"
[[noreturn]] void raiseSqliteError(sqlite3* db, const std::filesystem::path& file,
                                   const std::string& what, int resultCode);

} // namespace brevant::sqlite
