/*
 * Turns one line of the log back into a ChargeRow, accepting only what the writer's format allows.
 * Cells cuts the line at its commas, RowReader converts the cells one by one, and both report
 * through the single problem text in the Outcome. A row comes back whole or not at all: one bad
 * cell rejects the line. The Frame cell passes through two layers, first the CSV quoting and then
 * the \xHH escapes.
 */
#include "csv_row_parse.h"

#include "chargelog/csv_format.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace brevant {
namespace csv_row_parse {
namespace {

constexpr std::size_t kColumnCount = kChargeLogColumns.size();

// Columns of the file, by position.
enum Column : std::size_t {
    TestTime,
    UnixTime,
    Voltage,
    Current,
    StepCount,
    ChargingCapacity,
    ChargingEnergy,
    ChargerState,
    ErrorCode,
    CurrentCode,
    VoltageCode,
    ThermistorCode,
    ThermistorVoltage,
    ThermistorResistance,
    Frame,
};
// Cells::split() takes whatever is left of the line as the Frame cell, so Frame has to stay the
// last column, and a column added to the table needs its place in this enum.
static_assert(Frame + 1 == kColumnCount);

std::string quoted(std::size_t column) {
    return "\"" + std::string(kChargeLogColumns[column].header) + "\"";
}

// Whole cells only: "1.5x" or "1 " is no number. Neither are "inf" and "nan",
// which from_chars takes, nor a value out of the double's range (1e400, and
// 1e-400, which would read as 0).
std::optional<double> readDouble(std::string_view cell) {
    if (cell.empty()) {
        return std::nullopt;
    }
    double value = 0;
    const char* end = cell.data() + cell.size();
    auto [stop, error] = std::from_chars(cell.data(), end, value);
    // from_chars() stops at the first character it cannot use, so the stop position must be the
    // cell's end: for "1.5x" it stops at the x.
    if (error != std::errc{} || stop != end || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// A number too large for Int is refused, not wrapped: "2147483648" gives nothing for a 32-bit Int.
template <typename Int> std::optional<Int> readInteger(std::string_view cell) {
    Int value = 0;
    const char* end = cell.data() + cell.size();
    auto [stop, error] = std::from_chars(cell.data(), end, value);
    if (cell.empty() || error != std::errc{} || stop != end) {
        return std::nullopt;
    }
    return value;
}

// The cells of one line, the Frame cell still quoted.
class Cells {
  public:
    // False when a cell is missing or there is one too many.
    bool split(std::string_view line, std::string& problem) {
        std::size_t from = 0;
        for (std::size_t column = 0; column < Frame; ++column) {
            const std::size_t comma = line.find(',', from);
            if (comma == std::string_view::npos) {
                // The search for comma number column + 1 failed, so the line has exactly column +
                // 1 cells: "1,2" fails at column 1 and is reported as 2 cells.
                problem = "the row has " + std::to_string(column + 1) + " cells, not " +
                          std::to_string(kColumnCount);
                return false;
            }
            cells_[column] = line.substr(from, comma - from);
            from = comma + 1;
        }
        // The frame is the last cell and may hold commas of its own.
        cells_[Frame] = line.substr(from);
        return true;
    }
    std::string_view operator[](std::size_t column) const { return cells_[column]; }

  private:
    // Views into the line given to split(), which must outlive this object.
    std::array<std::string_view, kColumnCount> cells_;
};

// Reads the cells into a row, keeping the first problem met.
class RowReader {
  public:
    RowReader(const Cells& cells, std::string& problem) : cells_(cells), problem_(problem) {}

    // An empty problem text is the only sign of success, so each failed read has to go through
    // fail().
    bool ok() const { return problem_.empty(); }

    // A time is required, so an empty cell is a problem here, unlike in the optional readers. The
    // 0 returned after a failure is a placeholder that parse() discards with the row.
    double time(std::size_t column) {
        const auto value = readDouble(cells_[column]);
        if (!value) {
            fail(column, cells_[column].empty() ? "is empty" : "is not a number");
            return 0;
        }
        // The writer rounds times to the millisecond as well, so 12.3456 is kept as 12.346 and
        // writes back as the same text.
        return roundToMillisecond(*value);
    }

    // An empty cell means the row has no such value, which is how the writer puts a missing or
    // non-finite number.
    std::optional<double> optionalDouble(std::size_t column) {
        if (cells_[column].empty()) {
            return std::nullopt;
        }
        const auto value = readDouble(cells_[column]);
        if (!value) {
            fail(column, "is not a number");
        }
        return value;
    }

    std::int64_t count(std::size_t column) {
        const auto value = readInteger<std::int64_t>(cells_[column]);
        if (!value) {
            fail(column, cells_[column].empty() ? "is empty" : "is not a whole number");
            return 0;
        }
        return *value;
    }

    std::optional<std::int32_t> optionalCode(std::size_t column) {
        if (cells_[column].empty()) {
            return std::nullopt;
        }
        const auto value = readInteger<std::int32_t>(cells_[column]);
        if (!value) {
            fail(column, "is not a 32-bit whole number");
        }
        return value;
    }

    std::string frame() {
        const std::string_view cell = cells_[Frame];
        // The size check also refuses a lone quote, which would otherwise pass as both the opening
        // and the closing one.
        if (cell.size() < 2 || cell.front() != '"' || cell.back() != '"') {
            fail(Frame, "is not quoted");
            return {};
        }
        std::string text;
        text.reserve(cell.size() - 2);
        const std::string_view inner = cell.substr(1, cell.size() - 2);
        for (std::size_t i = 0; i < inner.size(); ++i) {
            if (inner[i] == '"') {
                // A quote inside stands doubled; a single one ends the cell
                // early, with more behind it.
                if (i + 1 == inner.size() || inner[i + 1] != '"') {
                    fail(Frame, "has a quote that is not doubled");
                    return {};
                }
                // Skips the first quote of the pair, and the line below adds the second: a""b
                // becomes a"b.
                ++i;
            }
            text += inner[i];
        }
        auto bytes = unescapeFrameText(text);
        if (!bytes) {
            fail(Frame, "holds a byte that is not written as \\xHH");
            return {};
        }
        return std::move(*bytes);
    }

  private:
    // The first problem stays, since the reads after it still run and may fail too.
    void fail(std::size_t column, const char* what) {
        if (problem_.empty()) {
            problem_ = quoted(column) + " " + what;
        }
    }

    const Cells& cells_;
    std::string& problem_;
};

} // namespace

Outcome parse(std::string_view line) {
    // Only the line feed is removed. A carriage return before it would stay in the Frame cell and
    // make its closing quote check fail.
    if (!line.empty() && line.back() == '\n') {
        line.remove_suffix(1);
    }
    Outcome outcome;
    Cells cells;
    if (!cells.split(line, outcome.problem)) {
        return outcome;
    }
    // Shares outcome.problem, which is still empty here because split() succeeded.
    RowReader read(cells, outcome.problem);
    ChargeRow row;
    row.testTime = read.time(TestTime);
    row.unixTime = read.time(UnixTime);
    row.voltage = read.optionalDouble(Voltage);
    row.current = read.optionalDouble(Current);
    row.stepCount = read.count(StepCount);
    row.chargingCapacity = read.optionalDouble(ChargingCapacity);
    row.chargingEnergy = read.optionalDouble(ChargingEnergy);
    row.state = read.optionalCode(ChargerState);
    row.errorCode = read.optionalCode(ErrorCode);
    row.currentCode = read.optionalCode(CurrentCode);
    row.voltageCode = read.optionalCode(VoltageCode);
    row.thermistorCode = read.optionalCode(ThermistorCode);
    row.thermistorVoltage = read.optionalDouble(ThermistorVoltage);
    row.thermistorResistance = read.optionalDouble(ThermistorResistance);
    row.frame = read.frame();
    if (read.ok()) {
        outcome.row = std::move(row);
    }
    return outcome;
}

} // namespace csv_row_parse

// For callers that need only the row: the reason for a refusal is dropped.
std::optional<ChargeRow> parseCsvRow(std::string_view line) {
    return csv_row_parse::parse(line).row;
}

// The inverse of escapeFrameText(), and strict: lowercase hex digits, raw control bytes and
// unfinished escapes all give nothing. An empty text gives an empty frame.
std::optional<std::string> unescapeFrameText(std::string_view text) {
    auto upperHex = [](char c) -> int {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        return -1;
    };
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c > 0x7E) {
            return std::nullopt;
        }
        if (c != '\\') {
            bytes += text[i];
            continue;
        }
        // A full escape takes four characters, so this check also keeps the reads at i + 1 to i +
        // 3 inside the text.
        if (text.size() - i < 4 || text[i + 1] != 'x') {
            return std::nullopt;
        }
        const int high = upperHex(text[i + 2]);
        const int low = upperHex(text[i + 3]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        // A byte that stands for itself is never escaped, so that one frame
        // has one text.
        const int byte = high * 16 + low;
        // "\x0D" gives 0 * 16 + 13 = 13 and is accepted; "\x41" is 65, a plain A, and is refused.
        // "\x5C" is the backslash, which has no other form.
        if (byte >= 0x20 && byte <= 0x7E && byte != '\\') {
            return std::nullopt;
        }
        bytes += static_cast<char>(byte);
        // Together with the loop's own step this passes the four characters of the escape.
        i += 3;
    }
    return bytes;
}

} // namespace brevant
