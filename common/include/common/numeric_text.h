#pragma once
// The texts of the numeric edit: how a number is shown with a fixed count of
// decimals, and how a typed text reads as a number. Separators are passed in
// (the user's locale), so this stays free of any user-interface library.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brevant {

// How an infinity and a NaN show. A stored parameter can hold one (from a
// hand-edited file or another tool); showing it, rather than raising, lets
// the load go on, and reading it back keeps it, so OK does not replace it.
inline constexpr std::string_view kInfinityText = "INF";
inline constexpr std::string_view kNanText = "NAN";

// Exactly `decimals` digits after `separator`, rounded on the exact binary
// value with halves going away from zero (0.125 -> "0.13"); no separator with
// 0 decimals; no minus sign in front of a result that shows as zero. An
// infinity shows as "INF" or "-INF", a NaN (of either sign) as "NAN".
std::string formatNumericText(double value, int decimals, std::string_view separator);

// The text as a number: blanks around it and every `groupSeparator` are
// dropped; an empty text is 0 and a lone "-" is minus zero; "INF", "-INF" and
// "NAN" are the infinities and NaN; otherwise an optional sign, digits with at
// most one `decimalSeparator`, and an optional exponent (E or e, optional
// sign, digits). Anything else, and a number out of the double's range, gives
// nothing.
std::optional<double> parseNumericText(std::string_view text, std::string_view decimalSeparator,
                                       std::string_view groupSeparator);

// As parseNumericText(), truncated toward zero; raises EConvertError when the
// text is no number ("'%s' is not a valid floating point value") or when its
// integer part lies outside the signed 32-bit range ("'%s' is not a valid
// integer value").
double numericTextAsFloat(std::string_view text, std::string_view decimalSeparator,
                          std::string_view groupSeparator);
std::int32_t numericTextAsInteger(std::string_view text, std::string_view decimalSeparator,
                                  std::string_view groupSeparator);

} // namespace brevant
