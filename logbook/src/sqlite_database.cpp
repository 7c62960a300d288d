#include "logbook/sqlite_database.h"

#include "sqlite_error_text.h"

#include <sqlite3.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>

namespace brevant::sqlite {

namespace {

// Between two runs of a write transaction that found the database busy
// beyond the busy timeout: a little longer each time, and different in each
// process, so that two writers that collided do not collide again in step.
void pauseBeforeAttempt(int attempt) {
    const auto spread = (std::hash<std::thread::id>{}(std::this_thread::get_id()) ^
                         static_cast<std::size_t>(::getpid())) %
                        50;
    std::this_thread::sleep_for(std::chrono::milliseconds(100 * attempt + spread));
}

// Runs `action` again while it raises a busy SqliteError, up to
// Database::kWriteAttempts times in all.
template <typename Action> void retryWhileBusy(Action&& action) {
    for (int attempt = 1;; ++attempt) {
        try {
            action();
            return;
        } catch (const SqliteError& e) {
            if (!e.busy() || attempt >= Database::kWriteAttempts) {
                throw;
            }
        }
        pauseBeforeAttempt(attempt);
    }
}

} // namespace

Database::Database(const std::filesystem::path& file) : file_(file) {
    const int rc = sqlite3_open_v2(
        file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_EXRESCODE,
        nullptr);
    if (rc != SQLITE_OK) {
        // A connection is made even when the open fails; its message says why.
        try {
            raiseSqliteError(db_, file_, "cannot open the database", rc);
        } catch (...) {
            close();
            throw;
        }
    }
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, static_cast<int>(kBusyTimeout.count()));
    try {
        // The first read of the file happens here: a file that is no
        // database fails here, not at the open. WAL mode is a property of
        // the file, kept once set; another process opening the database at
        // this moment can hold it busy.
        retryWhileBusy([this] {
            Statement mode = prepare("PRAGMA journal_mode = WAL");
            if (!mode.step() || mode.text(0) != "wal") {
                const std::string reason = "the journal mode stayed " + mode.text(0);
                throw SqliteError("Logbook " + file_.string() +
                                      ": cannot use a write-ahead log: " + reason,
                                  reason, SQLITE_ERROR);
            }
        });
    } catch (...) {
        close();
        throw;
    }
}

Database::~Database() {
    close();
}

Database::Database(Database&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), file_(std::move(other.file_)) {}

Database& Database::operator=(Database&& other) noexcept {
    if (this != &other) {
        close();
        db_ = std::exchange(other.db_, nullptr);
        file_ = std::move(other.file_);
    }
    return *this;
}

void Database::close() noexcept {
    // Every Statement is finalized by its destructor before; close_v2 would
    // otherwise keep the connection until the last one is.
    sqlite3_close_v2(db_);
    db_ = nullptr;
}

Statement Database::prepare(std::string_view sql) {
    return Statement(db_, file_, sql);
}

void Database::execute(std::string_view sql) {
    const std::string text(sql);
    const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        raiseSqliteError(db_, file_, "cannot run \"" + text + "\"", rc);
    }
}

void Database::writeTransaction(const std::function<void()>& body) {
    retryWhileBusy([&] {
        Transaction transaction(*this);
        body();
        transaction.commit();
    });
}

int Database::userVersion() {
    Statement version = prepare("PRAGMA user_version");
    version.step();
    return static_cast<int>(version.integer(0));
}

std::int64_t Database::lastInsertRowId() const {
    return sqlite3_last_insert_rowid(db_);
}

Transaction::Transaction(Database& db) : db_(db) {
    db_.execute("BEGIN IMMEDIATE");
}

Transaction::~Transaction() {
    if (open_) {
        try {
            db_.execute("ROLLBACK");
        } catch (const SqliteError&) {
            // SQLite has rolled back already after some errors (a full disk,
            // an interrupt); there is nothing left to undo.
        }
    }
}

void Transaction::commit() {
    db_.execute("COMMIT");
    open_ = false;
}

} // namespace brevant::sqlite
