#pragma once

#include <string>

namespace brevant {

// A decimal integer as the port list holds it; anything else (the empty text
// of an empty list included) raises EConvertError
// "'<text>' is not a valid integer value".
int decimalTextToInt(const std::string& text);

} // namespace brevant
