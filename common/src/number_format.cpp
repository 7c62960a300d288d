/*
 * Writes doubles through std::to_chars, which ignores the C locale, so the separator is swapped in
 * afterwards.
 */
#include "common/number_format.h"

#include <array>
#include <charconv>
#include <cstdio>

namespace brevant {

std::string formatFixed(double value, int decimals, std::string_view separator) {
    // Enough for DBL_MAX in fixed notation (309 digits) plus fraction and sign.
    std::array<char, 400> buffer{};
    auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                std::chars_format::fixed, decimals);
    std::string_view text(buffer.data(), static_cast<size_t>(result.ptr - buffer.data()));
    // Fails when the text does not fit: the largest double with 100 decimals needs 410 characters.
    if (result.ec != std::errc{}) {
        text = "?";
    }
    std::string out;
    out.reserve(text.size() + separator.size());
    for (char c : text) {
        if (c == '.') {
            out += separator;
        } else {
            out += c;
        }
    }
    return out;
}

std::string formatPrintfFixed(double value, int width, int decimals, std::string_view separator) {
    std::string text = formatFixed(value, decimals, separator);
    // The width is a minimum counted in bytes: 7.0 with width 8 and 2 decimals gets four blanks
    // before "7.00".
    if (static_cast<int>(text.size()) < width) {
        text.insert(0, static_cast<size_t>(width) - text.size(), ' ');
    }
    return text;
}

// Without a precision, to_chars picks the shortest text that reads back as the same double.
std::string formatRoundTrip(double value) {
    std::array<char, 64> buffer{};
    auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return {buffer.data(), static_cast<size_t>(result.ptr - buffer.data())};
}

} // namespace brevant
