#pragma once
// A connection to one SQLite database file, over SQLite's C API.
//
// Several processes (the program, brevant-record, the sqlite3 shell) may
// write one logbook at once. The database is opened in WAL journal mode, so
// that readers never wait for a writer; a writer that finds another at work
// waits for it (the busy timeout), and a write transaction that still finds
// the database busy is run again from its start (writeTransaction), so that
// no write fails with "database is locked" and none is lost.

#include "logbook/sqlite_statement.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

struct sqlite3;

namespace brevant::sqlite {

class Database {
  public:
    // How long a statement waits for another connection's write to end.
    static constexpr std::chrono::milliseconds kBusyTimeout{10'000};
    // How often writeTransaction runs its body in all when the database
    // stays busy beyond the busy timeout.
    static constexpr int kWriteAttempts = 5;

    // Opens the database, creating the file when there is none. Raises
    // SqliteError naming the file when it cannot be opened or is no
    // database.
    explicit Database(const std::filesystem::path& file);
    ~Database();
    Database(Database&& other) noexcept;
    Database& operator=(Database&& other) noexcept;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    const std::filesystem::path& file() const { return file_; }

    Statement prepare(std::string_view sql);
    // Runs statements that take no values (a schema, a PRAGMA), one after
    // the other.
    void execute(std::string_view sql);

    // Runs `body` in a write transaction (BEGIN IMMEDIATE: the write lock
    // is taken at the start, so that a transaction that has read never
    // finds, at its first write, that another wrote in between). Commits when
    // `body` returns, rolls back when it raises. While the database is busy,
    // runs `body` again from the start, up to kWriteAttempts times: `body`
    // must do nothing outside the database that may not be done twice.
    void writeTransaction(const std::function<void()>& body);

    // PRAGMA user_version: the version of the schema the database holds.
    int userVersion();

    std::int64_t lastInsertRowId() const;

  private:
    void close() noexcept;

    sqlite3* db_ = nullptr;
    std::filesystem::path file_;
};

// A transaction that ends in a rollback unless committed; Database's
// writeTransaction is the way to write. Raises SqliteError when it cannot
// begin (the database busy beyond the busy timeout) or commit.
class Transaction {
  public:
    explicit Transaction(Database& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit();

  private:
    Database& db_;
    bool open_ = true;
};

} // namespace brevant::sqlite
