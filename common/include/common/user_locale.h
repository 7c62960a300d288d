#pragma once

#include <string>

namespace brevant {

// The decimal separator of the user's regional settings (UTF-8), as Qt reads
// it from the environment (LC_ALL, LC_NUMERIC, LANG).
std::string userDecimalSeparator();

} // namespace brevant
