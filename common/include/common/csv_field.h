#pragma once
// One field of a CSV file as RFC 4180 writes it: as it is, or in double
// quotes with each quote doubled when it holds a comma, a quote or a line
// break, so that a spreadsheet reads back the text it was given.

#include <string>
#include <string_view>

namespace brevant {

std::string csvField(std::string_view text);

} // namespace brevant
