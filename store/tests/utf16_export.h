#pragma once
// Windows' registry editor writes UTF-16LE with a byte-order mark and CR LF.

#include <string>

namespace brevant::testing {

// `text` as such a file holds it: the byte-order mark, then each unit low
// byte first. A char16_t string can hold an unpaired surrogate, as a broken
// file does.
inline std::string utf16leExport(const std::u16string& text) {
    std::string out = "\xFF\xFE";
    for (char16_t c : text) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
    }
    return out;
}

} // namespace brevant::testing
