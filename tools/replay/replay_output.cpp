/*
 * Formats free text and numbers for the replay's records so that the same data gives the same
 * bytes on any locale.
 */
#include "replay_output.h"

#include <array>
#include <charconv>

namespace brevant::replay {

std::string escapeText(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        // Where char is signed, a byte such as 0xE9 would be negative and index outside kHex; as
        // unsigned it gives \xE9.
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\\') {
            out += "\\\\";
        } else if (c < 0x20 || c >= 0x7F) {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        } else {
            out += ch;
        }
    }
    return out;
}

std::string formatExact(double value) {
    // to_chars with general format and a precision is printf's %.17g, but
    // independent of the C locale.
    std::array<char, 64> buffer{};
    // Seventeen significant digits bring any finite double back exactly; 0.1 prints as
    // 0.10000000000000001.
    auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                std::chars_format::general, 17);
    return {buffer.data(), static_cast<size_t>(result.ptr - buffer.data())};
}

} // namespace brevant::replay
