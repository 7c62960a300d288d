#pragma once
// The texts of the default error report, the one box in which every error
// that leaves a handler is shown.

#include <string>
#include <string_view>

namespace brevant {

// The message, with a full stop added unless it is empty or already ends in a
// character whose code is at or below that of "." (so "...", "x." and a
// trailing blank or line break get none).
std::string errorReportText(std::string_view message);

// The caption: the executable's file name without its directory, cut at its
// first full stop, every letter after the first in lower case.
std::string applicationTitle(std::string_view executablePath);

} // namespace brevant
