/*
 * Converts between UTF-8 and UTF-16LE held as raw bytes, with one helper appending a 16-bit unit
 * and another a code point. The encoder checks its input as it goes, so validation is an encoding
 * whose output is thrown away. Decoding stops at the first fault and reports its offset; the
 * lenient decoder restarts it after each bad unit. The stored-string check encodes the decoded
 * text again to see that nothing changed.
 */
#include "text_encoding.h"

#include <cstdio>

namespace brevant {

namespace {

void appendUtf16Unit(std::string& out, std::uint32_t unit) {
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>(unit >> 8);
}

void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace

bool appendUtf16le(std::string& out, std::string_view text) {
    // Indexed by sequence length: the smallest code point that needs that many bytes. E0 80 80 has
    // length 3 but gives 0, below 0x800, so it is refused as overlong.
    static constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    bool valid = true;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::uint32_t cp = lead;
        std::size_t length = 0;
        if (lead < 0x80) {
            length = 1;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            cp = lead & 0x1F;
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            cp = lead & 0x0F;
            length = 3;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            cp = lead & 0x07;
            length = 4;
        }
        // A length of 0 marks a byte that cannot start a character. The bounds test has to come
        // before the loop below, which reads up to text[i + length - 1].
        bool ok = length > 0 && i + length <= text.size();
        for (std::size_t k = 1; ok && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            ok = (next & 0xC0) == 0x80;
            cp = (cp << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and code points past U+10FFFF are no UTF-8.
        if (!ok || cp < kSmallest[length] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
            valid = false;
            appendUtf16Unit(out, 0xFFFD);
            // Skips one byte, not the claimed length, so a character right after a broken sequence
            // survives: E2 82 41 gives U+FFFD twice and then "A".
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            // U+1F600 less 0x10000 is 0xF600; its upper bits, 0x3D, give D83D and its lower ten,
            // 0x200, give DE00.
            appendUtf16Unit(out, 0xD800 + ((cp - 0x10000) >> 10));
            appendUtf16Unit(out, 0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            appendUtf16Unit(out, cp);
        }
        i += length;
    }
    return valid;
}

bool isValidUtf8(std::string_view text) {
    std::string scratch;
    return appendUtf16le(scratch, text);
}

Utf16Decoding decodeUtf16le(std::string_view bytes) {
    Utf16Decoding result;
    std::string& out = result.text;
    out.reserve(bytes.size() / 2);
    auto unit = [&](std::size_t i) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) |
               (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8);
    };
    std::size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2) {
        std::uint32_t cp = unit(i);
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 3 < bytes.size() && unit(i + 2) >= 0xDC00 &&
            unit(i + 2) <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
            // Steps over the low surrogate; the loop's own step then passes the high one.
            i += 2;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(cp));
            result.fault = std::string("UTF-16 text with an unpaired surrogate ") + hex;
            result.faultAt = i;
            return result;
        }
        appendUtf8(out, cp);
    }
    // The loop stops with one byte left when the size is odd, so i is the offset of that byte.
    if (i < bytes.size()) {
        result.fault = "UTF-16 text that ends in half a character (an odd number of bytes)";
        result.faultAt = i;
    }
    return result;
}

std::string utf16leToUtf8(std::string_view bytes) {
    std::string out;
    for (;;) {
        Utf16Decoding part = decodeUtf16le(bytes);
        out += part.text;
        // An odd last byte lies at size - 1, so faultAt + 2 passes the end. An unpaired surrogate
        // has both its bytes inside, and decoding goes on behind it.
        if (part.valid() || part.faultAt + 2 > bytes.size()) {
            return out; // an odd last byte is dropped
        }
        appendUtf8(out, 0xFFFD);
        bytes.remove_prefix(part.faultAt + 2);
    }
}

std::string_view bytesAsChars(const std::vector<std::uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::optional<std::string> textOfStoredString(const std::vector<std::uint8_t>& bytes) {
    const std::size_t n = bytes.size();
    if (n < 2 || n % 2 != 0 || bytes[n - 2] != 0 || bytes[n - 1] != 0) {
        return std::nullopt;
    }
    std::string text = utf16leToUtf8(bytesAsChars(bytes).substr(0, n - 2));
    std::string again;
    appendUtf16le(again, text);
    again.append(2, '\0');
    // An unpaired surrogate fails here: it was decoded to U+FFFD, which encodes to other bytes
    // than the stored ones.
    if (again != bytesAsChars(bytes)) {
        return std::nullopt;
    }
    return text;
}

} // namespace brevant
