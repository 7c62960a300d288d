#pragma once
// One prepared statement of a Database. Values reach SQL only as bound
// parameters (`?`), never pasted into the text, and a statement whose
// parameters are not all bound refuses to run: SQLite would take a forgotten
// one for NULL and store it without a word.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace brevant::sqlite {

class Statement {
  public:
    // Raises SqliteError naming `file` when `sql` does not compile.
    Statement(sqlite3* db, const std::filesystem::path& file, std::string_view sql);
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&&) = delete;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Parameters count from 1, as in SQLite. An empty optional binds NULL.
    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, int value) { return bind(index, std::int64_t{value}); }
    Statement& bind(int index, bool value) { return bind(index, std::int64_t{value ? 1 : 0}); }
    Statement& bind(int index, double value);
    Statement& bind(int index, std::string_view text);
    Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
    Statement& bind(int index, const std::string& text) {
        return bind(index, std::string_view(text));
    }
    Statement& bind(int index, std::nullopt_t);
    template <typename T> Statement& bind(int index, const std::optional<T>& value) {
        return value ? bind(index, *value) : bind(index, std::nullopt);
    }
    // Binds the values to parameters 1, 2, ... in order.
    template <typename... Values> Statement& bindAll(const Values&... values) {
        int index = 0;
        (bind(++index, values), ...);
        return *this;
    }

    // Runs the statement up to its next row: true when there is one to read
    // with the column functions, false when it has run to its end. Raises
    // SqliteError on failure, and std::logic_error when a parameter is
    // unbound.
    bool step();
    // Runs a statement that returns no rows.
    void run();
    // Makes the statement ready to run again, its parameters unbound.
    void reset();

    // Columns count from 0. A NULL reads as an empty optional.
    bool isNull(int column) const;
    std::int64_t integer(int column) const;
    double real(int column) const;
    std::string text(int column) const;
    std::optional<std::int64_t> optionalInteger(int column) const;
    std::optional<double> optionalReal(int column) const;
    std::optional<std::string> optionalText(int column) const;

  private:
    void check(int resultCode, const char* what) const;

    sqlite3* db_ = nullptr;
    sqlite3_stmt* statement_ = nullptr;
    std::filesystem::path file_;
    std::vector<bool> bound_;
};

} // namespace brevant::sqlite
