#pragma once
// Locale-independent number formatting: frames and files are parsed and
// written byte-wise, and only the decimal separator shown to the user varies.

#include <string>
#include <string_view>

namespace brevant {

// Fixed-point text with exactly `decimals` digits after `separator`, rounded
// as C's printf does (to nearest on the exact binary value), a minus sign in
// front of negative values. With 0 decimals there is no separator.
std::string formatFixed(double value, int decimals, std::string_view separator);

// C's "%W.Df" with the given separator: formatFixed padded with blanks on the
// left to at least `width` characters.
std::string formatPrintfFixed(double value, int width, int decimals, std::string_view separator);

// Shortest text that reads back as exactly `value`, "." as separator.
std::string formatRoundTrip(double value);

} // namespace brevant
