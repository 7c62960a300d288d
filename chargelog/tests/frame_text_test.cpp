/*
 * Checks how the raw bytes of a frame become printable text and come back, for each byte value
 * alone, for all of them in one string, and for texts that must be refused. The expected text is
 * worked out here on its own, so escapeFrameText is not measured against itself.
 */
#include "chargelog/csv_format.h"

#include <array>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>

namespace brevant {
namespace {

// What each of the 256 byte values becomes: itself for printable ASCII but
// the backslash, "\xHH" otherwise.
constexpr bool standsForItself(int byte) {
    // The backslash starts an escape, so it cannot stand for itself: a frame holding the four
    // characters \x0D would otherwise read back as one carriage return.
    return byte >= 0x20 && byte <= 0x7E && byte != '\\';
}

std::string expectedText(int byte) {
    if (standsForItself(byte)) {
        return std::string(1, static_cast<char>(byte));
    }
    // Four characters and the closing zero.
    char text[5];
    std::snprintf(text, sizeof text, "\\x%02X", byte);
    return text;
}

TEST(FrameText, EveryByteValueHasOneTextAndReadsBack) {
    // The counter is an int, as an 8-bit type could never reach 256 and the loop would not end.
    for (int byte = 0; byte < 256; ++byte) {
        SCOPED_TRACE(byte);
        const std::string bytes(1, static_cast<char>(byte));
        const std::string text = escapeFrameText(bytes);
        EXPECT_EQ(text, expectedText(byte));
        EXPECT_EQ(unescapeFrameText(text), bytes);
    }
}

TEST(FrameText, AllBytesInARowReadBack) {
    std::string bytes;
    for (int byte = 255; byte >= 0; --byte) {
        bytes += static_cast<char>(byte);
    }
    EXPECT_EQ(unescapeFrameText(escapeFrameText(bytes)), bytes);
}

TEST(FrameText, TextsThatEscapingCannotHaveWrittenAreRefused) {
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"lone backslash", "\\"},
        {"backslash then other letter", "\\n"},
        {"escape cut after x", "ab\\x"},
        {"escape cut after one digit", "\\x4"},
        {"lower-case digits", "\\xff"},
        {"digit that is no hexadecimal", "\\x4G"},
        {"escaped printable byte", "\\x41"},
        {"escaped blank", "\\x20"},
        {"raw control byte", std::string("a\0b", 3)},
        {"raw LF", "a\n"},
        {"raw DEL", "\x7F"},
        {"raw byte above ASCII", "\xC3\xA9"},
    };
    // Each byte has exactly one text, so another spelling is refused even where its meaning is
    // clear: \x41 could only mean A, which is written as itself.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(unescapeFrameText(c.text).has_value());
    }
}

} // namespace
} // namespace brevant
