/*
 * Pins down three outcomes of decodeHexField: a number when the field lies within the size and
 * holds hex digits, an EConvertError quoting the field when a character is no hex digit, and an
 * empty optional when the field runs past the size. The first two are parameterised tests fed with
 * frame, position and width; the last loops over its own cases.
 */
#include "charger/frame_fields.h"
#include "common/errors.h"
#include "testing/charger_frames.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace brevant {
namespace {

using testing::bytesOf;

struct FieldCase {
    const char* frame; // as delivered, start byte first
    int position;
    int width;
    std::int32_t value;
    // GoogleTest finds this through the argument's type and describes a failing case with it.
    // PrintToString writes control characters as escapes, so the frame stays on one line.
    friend void PrintTo(const FieldCase& c, std::ostream* os) {
        *os << ::testing::PrintToString(std::string(c.frame)) << " at " << c.position;
    }
};

class DecodeField : public ::testing::TestWithParam<FieldCase> {};

TEST_P(DecodeField, GivesTheNumberOfTheHexDigits) {
    const auto& c = GetParam();
    std::string frame = c.frame;
    auto value = decodeHexField(bytesOf(frame).data(), static_cast<std::int32_t>(frame.size()),
                                c.position, c.width);
    // Ends the test here when the field is missing, since the next line may not dereference an
    // empty optional.
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(*value, c.value);
}

// Four digits are a signed 16-bit number: aBcD is 43981, and less 65536 that is -21555. A single
// digit carries no sign, so F is 15. The short frames show that a field needs its own bytes only,
// not a complete frame.
INSTANTIATE_TEST_SUITE_P(
    StatusFrameFields, DecodeField,
    ::testing::Values(FieldCase{"\n20012304560789\r", 1, 1, 2},
                      FieldCase{"\n20012304560789\r", 2, 1, 0},
                      FieldCase{"\n20012304560789\r", 3, 4, 291},
                      FieldCase{"\n20012304560789\r", 7, 4, 1110},
                      FieldCase{"\n20012304560789\r", 11, 4, 1929}, FieldCase{"\n6a", 1, 1, 6},
                      FieldCase{"\n6a", 2, 1, 10}, FieldCase{"\nFf", 1, 1, 15},
                      FieldCase{"\n7FFF", 1, 4, 32767}, FieldCase{"\n8000", 1, 4, -32768},
                      FieldCase{"\nFFFF", 1, 4, -1}, FieldCase{"\nffff", 1, 4, -1},
                      FieldCase{"\n0000", 1, 4, 0}, FieldCase{"\naBcD", 1, 4, -21555}));

// The width alone ends the field: 03E8 is 1000 whether a CR, other text or nothing follows.
INSTANTIATE_TEST_SUITE_P(StartFrameField, DecodeField,
                         ::testing::Values(FieldCase{"I03E8\r", 1, 4, 1000},
                                           FieldCase{"I03E8xyz garbage follows", 1, 4, 1000},
                                           FieldCase{"I03E8", 1, 4, 1000}));

struct BadFieldCase {
    // A std::string, not a const char*, because one case holds a NUL that would end a C string
    // early.
    std::string frame;
    int position;
    int width;
    std::string message;
    friend void PrintTo(const BadFieldCase& c, std::ostream* os) {
        *os << ::testing::PrintToString(c.frame) << " at " << c.position;
    }
};

class DecodeBadField : public ::testing::TestWithParam<BadFieldCase> {};

TEST_P(DecodeBadField, FailsQuotingDollarAndTheFieldsCharacters) {
    const auto& c = GetParam();
    try {
        decodeHexField(bytesOf(c.frame).data(), static_cast<std::int32_t>(c.frame.size()),
                       c.position, c.width);
        // Reached whenever the call returns, be it with a number or with an empty optional.
        FAIL() << "no error";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.message(), c.message);
    }
}

// A space, a sign and a 0x prefix are refused like any other character that is no hex digit. In
// the NUL case the literal is split after \0, or the 4 behind it would join the octal escape, and
// the length 16 keeps the bytes after the NUL.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeBadField,
    ::testing::Values(
        BadFieldCase{"\n2012G404560789\r", 3, 4, "'$12G4' is not a valid integer value"},
        BadFieldCase{"\n20 12304560789\r", 3, 4, "'$ 123' is not a valid integer value"},
        BadFieldCase{"\n20-12304560789\r", 3, 4, "'$-123' is not a valid integer value"},
        BadFieldCase{"\n20+12304560789\r", 3, 4, "'$+123' is not a valid integer value"},
        BadFieldCase{std::string("\n2012\0"
                                 "404560789\r",
                                 16),
                     3, 4, std::string("'$12", 4) + '\0' + "4' is not a valid integer value"},
        BadFieldCase{"\nx0", 1, 1, "'$x' is not a valid integer value"},
        BadFieldCase{"\n\r", 1, 1, "'$\r' is not a valid integer value"},
        BadFieldCase{"\n2g", 2, 1, "'$g' is not a valid integer value"},
        BadFieldCase{"I0x3E", 1, 4, "'$0x3E' is not a valid integer value"}));

TEST(DecodeField, AFieldBehindTheDeliveredSizeIsMissingAndNothingBehindItIsRead) {
    // Each frame sits at the very end of its own allocation, so AddressSanitizer
    // reports any read at or past Size.
    struct Case {
        const char* frame;
        int position;
        int width;
    };
    // A field that is only partly there is missing, not a shorter number: I03E has 4 bytes, but
    // position 1 with width 4 needs 5.
    const Case cases[] = {{"\n2", 2, 1},  {"\n20012", 3, 4}, {"\n2001230456078", 11, 4},
                          {"I03E", 1, 4}, {"I", 1, 4},       {"", 0, 1}};
    for (const auto& c : cases) {
        std::string text = c.frame;
        auto exact = std::make_unique<std::uint8_t[]>(text.size() + (text.empty() ? 1 : 0));
        std::copy(text.begin(), text.end(), exact.get());
        EXPECT_FALSE(
            decodeHexField(exact.get(), static_cast<std::int32_t>(text.size()), c.position, c.width)
                .has_value())
            << c.frame;
    }
    // With no data at all and a negative size the answer is still "missing", so the size has to be
    // judged before the pointer is used.
    EXPECT_FALSE(decodeHexField(nullptr, -1, 1, 1).has_value());
}

} // namespace
} // namespace brevant
