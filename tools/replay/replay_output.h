#pragma once
// The replay tool's output records: one record per line, fields separated by
// commas, the free text always last.

#include <string>
#include <string_view>

namespace brevant::replay {

// Keeps one record on one line: a byte below 0x20, 0x7F or above becomes
// \xHH (upper-case hex digits), a backslash becomes \\.
std::string escapeText(std::string_view text);

// "%.17g", always with "." whatever the locale.
std::string formatExact(double value);

} // namespace brevant::replay
