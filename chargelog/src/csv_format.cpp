#include "chargelog/csv_format.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace brevant {
namespace {

constexpr char kUpperHex[] = "0123456789ABCDEF";

// Room for the fourteen cells before the frame: eight doubles of at most 24
// characters ("-2.2250738585072014e-308"), one 64-bit integer, five 32-bit
// ones and the commas.
constexpr std::size_t kNumberCellsRoom = 8 * 24 + 20 + 5 * 11 + 15;

// A printable ASCII byte that stands for itself in the frame's text.
constexpr bool keptAsIs(unsigned char c) {
    return c >= 0x20 && c <= 0x7E && c != '\\';
}

// The text of one byte of a frame.
char* putEscaped(char* at, unsigned char c) {
    if (keptAsIs(c)) {
        *at++ = static_cast<char>(c);
    } else {
        *at++ = '\\';
        *at++ = 'x';
        *at++ = kUpperHex[c >> 4];
        *at++ = kUpperHex[c & 0xF];
    }
    return at;
}

char* putDouble(char* at, char* end, double value) {
    if (!std::isfinite(value)) {
        return at;
    }
    return std::to_chars(at, end, value).ptr;
}

// A time rounded to the millisecond, as putDouble() writes it, at a fraction
// of the cost: a whole number of milliseconds k is the double nearest k/1000,
// and for k below 2^50 the shortest text reading back as that double is k's
// digits with the point put in and trailing zeros dropped. The form with an
// exponent is taken where it is shorter (100000 s is "1e+05"), as
// std::to_chars takes it; that, a time below half a millisecond (zero, a
// negative one) and a huge one go the general way.
char* putMilliseconds(char* at, char* end, double seconds) {
    const double milliseconds = seconds * 1000.0;
    if (!(milliseconds >= 0.5 && milliseconds < 0x1p50)) {
        return putDouble(at, end, roundToMillisecond(seconds));
    }
    char digits[20];
    const auto count = static_cast<std::uint64_t>(std::round(milliseconds));
    const int length =
        static_cast<int>(std::to_chars(digits, digits + sizeof digits, count).ptr - digits);
    int zeros = 0; // trailing; the leading digit is never one
    while (digits[length - 1 - zeros] == '0') {
        ++zeros;
    }
    const int whole = length - 3;                   // digits before the point; none below 1 s
    const int fraction = zeros < 3 ? 3 - zeros : 0; // digits after it
    const int fixedLength = (whole > 0 ? whole : 1) + (fraction > 0 ? 1 + fraction : 0);
    const int significant = length - zeros;
    const int exponentLength = significant + (significant > 1 ? 1 : 0) + 4; // "e+05"
    if (exponentLength < fixedLength) {
        return putDouble(at, end, roundToMillisecond(seconds));
    }
    const char* digit = digits;
    if (whole > 0) {
        at = std::copy(digit, digit + whole, at);
        digit += whole;
    } else {
        *at++ = '0';
    }
    if (fraction > 0) {
        *at++ = '.';
        for (int i = whole; i < 0; ++i) {
            *at++ = '0';
        }
        at = std::copy(digit, static_cast<const char*>(digits) + length - zeros, at);
    }
    return at;
}

// A value's text, remembered in `texts` when there are any.
char* putOptionalDouble(char* at, char* end, const std::optional<double>& value,
                        CsvNumberTexts* texts) {
    if (!value || !std::isfinite(*value)) {
        return at;
    }
    return texts != nullptr ? texts->put(at, *value) : std::to_chars(at, end, *value).ptr;
}

template <typename Int> char* putInteger(char* at, char* end, Int value) {
    return std::to_chars(at, end, value).ptr;
}

char* putOptionalInteger(char* at, char* end, const std::optional<std::int32_t>& value) {
    return value ? putInteger(at, end, *value) : at;
}

char* putComma(char* at) {
    *at = ',';
    return at + 1;
}

// The frame's text, quoted: at most four characters for each byte.
char* putFrameCell(char* at, std::string_view bytes) {
    *at++ = '"';
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"') {
            *at++ = '"';
        }
        at = putEscaped(at, c);
    }
    *at++ = '"';
    return at;
}

} // namespace

std::string csvHeaderLine() {
    std::string line;
    for (const ChargeLogColumn& column : kChargeLogColumns) {
        if (!line.empty()) {
            line += ',';
        }
        line += column.header;
    }
    line += '\n';
    return line;
}

double roundToMillisecond(double seconds) {
    const double milliseconds = seconds * 1000.0;
    // Below 2^50 the product is within a fraction of a millisecond of the
    // exact one, so rounding a rounded time gives it back unchanged.
    if (!(std::abs(milliseconds) < 0x1p50)) {
        return seconds;
    }
    return std::round(milliseconds) / 1000.0;
}

namespace {

// The values converted from ADC codes go through `texts`; capacity and
// energy grow with every row and would only push them out.
void appendRow(std::string& out, const ChargeRow& row, CsvNumberTexts* texts) {
    // Written in place, without a temporary string per cell: a long charge at
    // line rate gives hundreds of rows a second, and reading a log back
    // rewrites them all.
    const std::size_t start = out.size();
    out.resize(start + kNumberCellsRoom + 4 * row.frame.size() + 3);
    char* at = out.data() + start;
    char* const end = out.data() + out.size();

    at = putComma(putMilliseconds(at, end, row.testTime));
    at = putComma(putMilliseconds(at, end, row.unixTime));
    at = putComma(putOptionalDouble(at, end, row.voltage, texts));
    at = putComma(putOptionalDouble(at, end, row.current, texts));
    at = putComma(putInteger(at, end, row.stepCount));
    at = putComma(putOptionalDouble(at, end, row.chargingCapacity, nullptr));
    at = putComma(putOptionalDouble(at, end, row.chargingEnergy, nullptr));
    at = putComma(putOptionalInteger(at, end, row.state));
    at = putComma(putOptionalInteger(at, end, row.errorCode));
    at = putComma(putOptionalInteger(at, end, row.currentCode));
    at = putComma(putOptionalInteger(at, end, row.voltageCode));
    at = putComma(putOptionalInteger(at, end, row.thermistorCode));
    at = putComma(putOptionalDouble(at, end, row.thermistorVoltage, texts));
    at = putComma(putOptionalDouble(at, end, row.thermistorResistance, texts));
    at = putFrameCell(at, row.frame);
    *at++ = '\n';
    out.resize(static_cast<std::size_t>(at - out.data()));
}

} // namespace

void appendCsvRow(std::string& out, const ChargeRow& row) {
    appendRow(out, row, nullptr);
}

void appendCsvRow(std::string& out, const ChargeRow& row, CsvNumberTexts& texts) {
    appendRow(out, row, &texts);
}

namespace {

// A multiplicative hash of the bits; the table's size is a power of two.
constexpr int kNumberTextsBits = 10;

// Bits that never come to the table: a NaN's, and only finite values are put.
constexpr std::uint64_t kNoNumber = 0x7FF8DEADBEEF0000u;

} // namespace

CsvNumberTexts::CsvNumberTexts()
    : entries_(std::size_t{1} << kNumberTextsBits, Entry{kNoNumber, 0, {}}) {}

char* CsvNumberTexts::put(char* at, double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    Entry& entry = entries_[(bits * 0x9E3779B97F4A7C15u) >> (64 - kNumberTextsBits)];
    if (entry.bits != bits) {
        entry.bits = bits;
        entry.size = static_cast<std::uint8_t>(
            std::to_chars(entry.text, entry.text + sizeof entry.text, value).ptr - entry.text);
    }
    // The whole entry: a row leaves room for the longest text in every cell.
    std::memcpy(at, entry.text, sizeof entry.text);
    return at + entry.size;
}

std::string escapeFrameText(std::string_view bytes) {
    std::string text(4 * bytes.size(), '\0');
    char* at = text.data();
    for (char ch : bytes) {
        at = putEscaped(at, static_cast<unsigned char>(ch));
    }
    text.resize(static_cast<std::size_t>(at - text.data()));
    return text;
}

} // namespace brevant
