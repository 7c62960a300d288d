/*
 * Appends JSON strings and numbers to the caller's buffer without building any document first. A
 * string is scanned byte by byte, but its unchanged stretches are copied whole, broken off just
 * where a byte must be escaped or replaced. Bytes from 0x80 on are checked as whole UTF-8
 * characters, and those that form none are replaced one at a time.
 */
#include "json_text.h"

#include <charconv>
#include <cmath>

namespace brevant::logtool {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD"; // U+FFFD

// The length of the UTF-8 character that starts `text`, 0 when it does
// not start one (a stray continuation byte, an overlong form, a surrogate,
// beyond U+10FFFF, or cut short).
std::size_t characterLength(std::string_view text) {
    // Reads without a bounds check: `text` must not be empty, and later bytes may be read only
    // after the size check below.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // C0 and C1 are left out because they could start nothing but overlong forms.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // The second byte has a narrower range after some leads: E0 80 would be overlong, and ED
        // A0 would begin a surrogate. F0 and F4 below are bounded likewise, to U+10000 at the low
        // end and U+10FFFF at the top.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (text.size() < length || byte(1) < low || byte(1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) {
            return 0;
        }
    }
    return length;
}

} // namespace

void appendJsonString(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    // Start of the stretch not yet copied; it reaches up to `i` whenever flushPlain runs.
    std::size_t plainFrom = 0;
    std::size_t i = 0;
    const auto flushPlain = [&] { out.append(text, plainFrom, i - plainFrom); };
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
            ++i;
            continue;
        }
        if (c >= 0x80) {
            if (const std::size_t length = characterLength(text.substr(i)); length > 0) {
                i += length;
                continue;
            }
        }
        flushPlain();
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 0xf];
            } else {
                out += kReplacement;
            }
        }
        // Steps over one byte only, so a three-byte character cut after two bytes gives two
        // replacements.
        plainFrom = ++i;
    }
    flushPlain();
    out += '"';
}

void appendJsonNumber(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    // The shortest form of a double takes at most 24 characters, so the conversion cannot run out
    // of room.
    char text[32];
    // to_chars ignores the locale, so the point is never a comma. It writes 2000.0 as "2000",
    // which the ".0" below makes up for.
    const auto result = std::to_chars(text, text + sizeof text, value);
    const std::string_view digits(text, static_cast<std::size_t>(result.ptr - text));
    out += digits;
    // A figure reads as one, not as a count, in any reader: 2000.0.
    if (digits.find_first_of(".e") == std::string_view::npos) {
        out += ".0";
    }
}

} // namespace brevant::logtool
