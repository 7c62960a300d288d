/*
 * Quotes a field only when a character in it demands that: a"b becomes "a""b", while plain text
 * returns unchanged.
 */
#include "common/csv_field.h"

namespace brevant {

std::string csvField(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        return std::string(text);
    }
    std::string field = "\"";
    for (const char c : text) {
        field += c;
        if (c == '"') {
            field += '"';
        }
    }
    return field + "\"";
}

} // namespace brevant
