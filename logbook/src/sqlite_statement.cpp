/*
 * Wraps one prepared SQLite statement from compiling to finalizing. The constructor prepares the
 * SQL, the bind calls fill its parameters and mark each one in bound_, and step() refuses to run
 * until every mark is set; the column readers then take values from the row that step() stopped
 * at. After reset() all parameters have to be bound again. Errors from SQLite leave through
 * raiseSqliteError with the file and the SQL or the action, while a caller's mistake in numbering
 * or binding is a std::logic_error.
 */
#include "logbook/sqlite_statement.h"

#include "sqlite_error_text.h"

#include <algorithm>
#include <sqlite3.h>
#include <stdexcept>
#include <utility>

namespace brevant::sqlite {

Statement::Statement(sqlite3* db, const std::filesystem::path& file, std::string_view sql)
    : db_(db), file_(file) {
    // The length is passed along, so the view need not end in a NUL. With no tail pointer, only
    // the first statement of the text is compiled.
    const int rc =
        sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &statement_, nullptr);
    if (rc != SQLITE_OK) {
        // No destructor runs for a constructor that throws. After a failed prepare the handle is
        // null, and finalizing null does nothing, so SQLite's message is still there for the
        // error.
        sqlite3_finalize(statement_);
        statement_ = nullptr;
        raiseSqliteError(db_, file_, "cannot prepare \"" + std::string(sql) + "\"", rc);
    }
    // The count is the highest parameter number: SQL that uses only ?1 and ?3 gets three flags,
    // and 2 must be bound as well.
    bound_.assign(static_cast<std::size_t>(sqlite3_bind_parameter_count(statement_)), false);
}

Statement::~Statement() {
    sqlite3_finalize(statement_);
}

// The source is left with a null handle, which its destructor may finalize without effect, so the
// statement is finalized once.
Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), statement_(std::exchange(other.statement_, nullptr)),
      file_(std::move(other.file_)), bound_(std::move(other.bound_)) {}

void Statement::check(int resultCode, const char* what) const {
    if (resultCode != SQLITE_OK) {
        raiseSqliteError(db_, file_, what, resultCode);
    }
}

namespace {

// SQLite numbers parameters from 1 and bound_ from 0: parameter 3 is flag 2.
std::size_t slot(sqlite3_stmt* statement, int index) {
    if (index < 1 || index > sqlite3_bind_parameter_count(statement)) {
        throw std::logic_error("no parameter " + std::to_string(index) + " in \"" +
                               sqlite3_sql(statement) + "\"");
    }
    return static_cast<std::size_t>(index - 1);
}

} // namespace

Statement& Statement::bind(int index, std::int64_t value) {
    const std::size_t at = slot(statement_, index);
    check(sqlite3_bind_int64(statement_, index, value), "cannot bind a value");
    // Marked only once SQLite has accepted the value; a failed bind leaves the mark as it was.
    bound_[at] = true;
    return *this;
}

Statement& Statement::bind(int index, double value) {
    const std::size_t at = slot(statement_, index);
    check(sqlite3_bind_double(statement_, index, value), "cannot bind a value");
    bound_[at] = true;
    return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
    const std::size_t at = slot(statement_, index);
    // SQLITE_TRANSIENT has SQLite copy the text before the call returns, so the caller's buffer
    // may go before step().
    check(sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_TRANSIENT,
                              SQLITE_UTF8),
          "cannot bind a value");
    bound_[at] = true;
    return *this;
}

Statement& Statement::bind(int index, std::nullopt_t) {
    const std::size_t at = slot(statement_, index);
    check(sqlite3_bind_null(statement_, index), "cannot bind a value");
    bound_[at] = true;
    return *this;
}

bool Statement::step() {
    // SQLite itself would run with NULL for a parameter left out, and the mistake would pass
    // unnoticed.
    if (const auto unbound = std::find(bound_.begin(), bound_.end(), false);
        unbound != bound_.end()) {
        throw std::logic_error("parameter " + std::to_string(unbound - bound_.begin() + 1) +
                               " of \"" + sqlite3_sql(statement_) + "\" is not bound");
    }
    const int rc = sqlite3_step(statement_);
    if (rc == SQLITE_ROW) {
        return true;
    }
    if (rc == SQLITE_DONE) {
        return false;
    }
    // The statement's own error, before a reset could replace it.
    std::string what = std::string("cannot run \"") + sqlite3_sql(statement_) + "\"";
    raiseSqliteError(db_, file_, what, rc);
}

// Steps to the end and drops any rows.
void Statement::run() {
    while (step()) {
    }
}

void Statement::reset() {
    // The result is ignored: sqlite3_reset repeats the failure of the last step, which step() has
    // raised already.
    sqlite3_reset(statement_);
    // sqlite3_reset keeps the bound values; they are cleared so that SQLite and bound_ agree.
    sqlite3_clear_bindings(statement_);
    std::fill(bound_.begin(), bound_.end(), false);
}

bool Statement::isNull(int column) const {
    // The optional readers ask this before reading, since a column's type is no longer defined
    // once a read has converted its value.
    return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

// NULL reads as 0 here; optionalInteger tells the two apart.
std::int64_t Statement::integer(int column) const {
    return sqlite3_column_int64(statement_, column);
}

double Statement::real(int column) const {
    return sqlite3_column_double(statement_, column);
}

std::string Statement::text(int column) const {
    // The pointer first, then the size of what it points to: that order is
    // the one SQLite documents as safe.
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    const int size = sqlite3_column_bytes(statement_, column);
    return bytes == nullptr ? std::string() : std::string(bytes, static_cast<std::size_t>(size));
}

std::optional<std::int64_t> Statement::optionalInteger(int column) const {
    return isNull(column) ? std::nullopt : std::optional(integer(column));
}

std::optional<double> Statement::optionalReal(int column) const {
    return isNull(column) ? std::nullopt : std::optional(real(column));
}

std::optional<std::string> Statement::optionalText(int column) const {
    return isNull(column) ? std::nullopt : std::optional(text(column));
}

} // namespace brevant::sqlite
