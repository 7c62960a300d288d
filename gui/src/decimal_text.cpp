/*
 * Reads a whole string as an int and throws EConvertError when it is empty, overflows or has
 * characters left over.
 */
#include "gui/decimal_text.h"

#include "common/errors.h"

#include <charconv>

namespace brevant {

int decimalTextToInt(const std::string& text) {
    int value = 0;
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    // from_chars takes a minus sign but no plus, so "+7" needs this step to give 7.
    if (begin != end && *begin == '+') {
        ++begin;
    }
    auto result = std::from_chars(begin, end, value);
    if (text.empty() || result.ec != std::errc{} || result.ptr != end) {
        throw EConvertError("'" + text + "' is not a valid integer value");
    }
    return value;
}

} // namespace brevant
