/*
 * Converts between doubles and the text of numeric fields under given separators. Formatting
 * expands the double exactly and rounds the decimal digits by hand. Parsing first rewrites the
 * text with '.' as its point, then checks the grammar and leaves the value to from_chars. The
 * float and integer readers build on that parser and turn a refusal into an exception that quotes
 * the text as it was passed in.
 */
#include "common/numeric_text.h"

#include "common/errors.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace brevant {

// Rounds halves away from zero. The decimals must lie between 0 and 1099, because the digit after
// the last one kept is read from a fraction of 1100 digits.
std::string formatNumericText(double value, int decimals, std::string_view separator) {
    if (std::isnan(value)) {
        return std::string(kNanText);
    }
    if (std::isinf(value)) {
        return (value > 0 ? "" : "-") + std::string(kInfinityText);
    }
    // The exact decimal expansion of the double (at most 1074 fraction
    // digits), so that a tie is recognised as a tie and not as a neighbour.
    std::array<char, 1500> buffer{};
    // The sign is left out here and decided after rounding. The longest text is 309 + 1 + 1100 =
    // 1410 characters, so the buffer holds it.
    auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), std::fabs(value),
                                std::chars_format::fixed, 1100);
    std::string digits(buffer.data(), result.ptr);
    const std::size_t point = digits.find('.');
    std::string intPart = digits.substr(0, point);
    std::string fraction = digits.substr(point + 1);
    // The first dropped digit decides alone, since the expansion is exact: 0.125 to 2 decimals
    // drops a '5' and becomes 0.13.
    const bool roundUp = fraction[static_cast<std::size_t>(decimals)] >= '5';
    std::string kept = intPart + fraction.substr(0, static_cast<std::size_t>(decimals));
    if (roundUp) {
        std::size_t i = kept.size();
        // Carries through trailing nines: 9.9999 to 2 decimals keeps "999", which turns into "000"
        // and then "1000".
        while (i > 0 && kept[i - 1] == '9') {
            kept[--i] = '0';
        }
        if (i == 0) {
            kept.insert(kept.begin(), '1');
        } else {
            ++kept[i - 1];
        }
    }
    // Counted from the right, because a carry may have added an integer digit: "1000" with 2
    // decimals splits into "10" and "00".
    const std::size_t intDigits = kept.size() - static_cast<std::size_t>(decimals);
    std::string out;
    // A value that rounds to zero loses its minus: -0.004 to 2 decimals shows as 0.00.
    if (std::signbit(value) && kept.find_first_not_of('0') != std::string::npos) {
        out += '-';
    }
    out += kept.substr(0, intDigits);
    if (decimals > 0) {
        out += separator;
        out += kept.substr(intDigits);
    }
    return out;
}

namespace {

// Roughly the decimal exponent of a well-formed number text ("." as the
// point), enough to tell a number too large for a double from one too small.
long decimalMagnitude(const std::string& s) {
    const std::size_t e = s.find_first_of("eE");
    long exponent = 0;
    if (e != std::string::npos) {
        std::string_view digits(s.data() + e + 1, s.size() - e - 1);
        bool negative = !digits.empty() && digits.front() == '-';
        if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) {
            digits.remove_prefix(1);
        }
        for (char c : digits) {
            // Capped so that a long run of exponent digits cannot overflow; 100000 is already far
            // outside the range of a double.
            exponent = std::min(exponent * 10 + (c - '0'), 100000L);
        }
        exponent = negative ? -exponent : exponent;
    }
    const std::string mantissa = s.substr(0, e);
    const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
    const std::size_t first = mantissa.find_first_of("123456789");
    if (first == std::string::npos) {
        return -1; // zero
    }
    // The place of the first nonzero digit: "1234.5" gives 4 - 0 - 1 = 3, "0.05" gives -(3 - 1) =
    // -2.
    const long position =
        first < point ? static_cast<long>(point - first) - 1 : -static_cast<long>(first - point);
    return position + exponent;
}

} // namespace

// Empty or blank text reads as 0; nullopt means the text is no number or is too large for a
// double.
std::optional<double> parseNumericText(std::string_view text, std::string_view decimalSeparator,
                                       std::string_view groupSeparator) {
    std::string s;
    for (std::size_t i = 0; i < text.size();) {
        // Group separators are dropped wherever they stand, so "1,2" with ',' as group reads as
        // 12. When both separators are the same, the decimal one wins.
        if (!groupSeparator.empty() && groupSeparator != decimalSeparator &&
            text.substr(i, groupSeparator.size()) == groupSeparator) {
            i += groupSeparator.size();
        } else if (!decimalSeparator.empty() &&
                   text.substr(i, decimalSeparator.size()) == decimalSeparator) {
            s += '.';
            i += decimalSeparator.size();
        } else if (text[i] == '.') {
            s += '\x01'; // a point that is not the locale's separator reads as nothing
            ++i;
        } else {
            s += text[i++];
        }
    }
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.erase(s.begin());
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
        s.pop_back();
    }
    if (s.empty()) {
        return 0.0;
    }
    if (s == "-") {
        return -0.0;
    }
    // What a stored infinity or NaN shows as reads back as it.
    if (s == kNanText) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    // The match is exact in case and allows a minus but no plus; "+INF" falls through to the digit
    // check and is refused.
    if (s == kInfinityText || (s.front() == '-' && s.substr(1) == kInfinityText)) {
        return s.front() == '-' ? -std::numeric_limits<double>::infinity()
                                : std::numeric_limits<double>::infinity();
    }
    // Checked by hand: from_chars would also take "inf", "nan" and hex.
    std::size_t i = 0;
    if (s[i] == '-' || s[i] == '+') {
        ++i;
    }
    // One digit on either side of the point is enough: ".5" and "5." pass, "E5" does not.
    std::size_t mantissaDigits = 0;
    bool point = false;
    for (; i < s.size() && s[i] != 'e' && s[i] != 'E'; ++i) {
        if (s[i] >= '0' && s[i] <= '9') {
            ++mantissaDigits;
        } else if (s[i] == '.' && !point) {
            point = true;
        } else {
            return std::nullopt;
        }
    }
    if (mantissaDigits == 0) {
        return std::nullopt;
    }
    if (i < s.size()) {
        ++i;
        if (i < s.size() && (s[i] == '-' || s[i] == '+')) {
            ++i;
        }
        // An exponent mark needs a digit after it, so "1E" and "1E-" are refused.
        if (i == s.size()) {
            return std::nullopt;
        }
        for (; i < s.size(); ++i) {
            if (s[i] < '0' || s[i] > '9') {
                return std::nullopt;
            }
        }
    }
    // from_chars accepts a leading minus but not a plus, so the plus is skipped.
    const char* begin = s.data() + (s.front() == '+' ? 1 : 0);
    double value = 0;
    auto [end, ec] = std::from_chars(begin, s.data() + s.size(), value);
    if (end != s.data() + s.size()) {
        return std::nullopt;
    }
    // from_chars reports both directions with the same code and leaves value untouched, so the
    // magnitude of the text has to tell them apart: "1e-400" gives -400 and reads as zero.
    if (ec == std::errc::result_out_of_range) {
        // Too small a number is zero; too large a one is no number.
        return decimalMagnitude(s) < 0 ? std::optional<double>(s.front() == '-' ? -0.0 : 0.0)
                                       : std::nullopt;
    }
    if (ec != std::errc{}) {
        return std::nullopt;
    }
    return value;
}

double numericTextAsFloat(std::string_view text, std::string_view decimalSeparator,
                          std::string_view groupSeparator) {
    std::optional<double> value = parseNumericText(text, decimalSeparator, groupSeparator);
    if (!value) {
        throw EConvertError("'" + std::string(text) + "' is not a valid floating point value");
    }
    return *value;
}

std::int32_t numericTextAsInteger(std::string_view text, std::string_view decimalSeparator,
                                  std::string_view groupSeparator) {
    const double truncated = std::trunc(numericTextAsFloat(text, decimalSeparator, groupSeparator));
    // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
    // The check must precede the cast, which is undefined for values outside the range.
    if (!(truncated >= -2147483648.0 && truncated <= 2147483647.0)) {
        throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
    }
    return static_cast<std::int32_t>(truncated);
}

} // namespace brevant
