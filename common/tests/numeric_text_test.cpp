/*
 * Checks numeric text in both directions: rounding and separators when a value is shown, grammar
 * and range when a text is read. Values that are not finite go through a full round trip, since
 * their words must survive it. The tables hold the borderline inputs, and single tests cover what
 * a table comparison would miss, such as the sign of zero and the wording of errors.
 */
#include "common/errors.h"
#include "common/number_format.h"
#include "common/numeric_text.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <ostream>

namespace brevant {
namespace {

struct FormatCase {
    double value;
    int decimals;
    const char* shown;
};

// GoogleTest finds this overload through the namespace of the type, so it must stay beside it. The
// round-trip text names the value without rounding it away.
void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << formatRoundTrip(c.value) << " with " << c.decimals;
}

class NumericTextFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(NumericTextFormat, RoundsHalvesAwayFromZeroOnTheExactValue) {
    EXPECT_EQ(formatNumericText(GetParam().value, GetParam().decimals, "."), GetParam().shown);
}

// The exact binary value decides, not the literal: 2.675 is held slightly below the half and goes
// down to 2.67, while 0.125 is a true tie and goes up. 99.5 covers a carry that adds a digit, and
// -0.004 the dropped minus.
INSTANTIATE_TEST_SUITE_P(
    Cases, NumericTextFormat,
    ::testing::Values(
        FormatCase{4.2, 2, "4.20"}, FormatCase{0.1453, 5, "0.14530"}, FormatCase{0.125, 2, "0.13"},
        FormatCase{-0.125, 2, "-0.13"}, FormatCase{4.35, 2, "4.35"}, // held as 4.3499999999999996
        FormatCase{1.237, 2, "1.24"}, FormatCase{2.675, 2, "2.67"},  // 2.67499999...
        FormatCase{2.5, 0, "3"}, FormatCase{-2.5, 0, "-3"}, FormatCase{99.5, 0, "100"},
        FormatCase{9.9999, 2, "10.00"}, FormatCase{2047, 0, "2047"},
        FormatCase{0.33333, 5, "0.33333"}, FormatCase{-0.004, 2, "0.00"}, FormatCase{-0.0, 0, "0"},
        FormatCase{1e20, 0, "100000000000000000000"}, FormatCase{5e-324, 5, "0.00000"}));

TEST(NumericText, ShowsTheLocaleSeparator) {
    EXPECT_EQ(formatNumericText(4.2, 2, ","), "4,20");
    // With no decimals the separator must not appear either.
    EXPECT_EQ(formatNumericText(80, 0, ","), "80");
}

struct NonFiniteCase {
    double value;
    const char* shown;
};

void PrintTo(const NonFiniteCase& c, std::ostream* os) {
    *os << c.shown;
}

class NumericTextNonFinite : public ::testing::TestWithParam<NonFiniteCase> {};

// A stored infinity or NaN must neither stop the load that shows it nor be
// lost when the shown text is read back.
TEST_P(NumericTextNonFinite, ShowsAsAWordThatReadsBackAsTheSameValue) {
    const NonFiniteCase& c = GetParam();
    // The number of decimals must not matter, because such values return before any digits are
    // made.
    for (int decimals : {0, 2, 5}) {
        EXPECT_EQ(formatNumericText(c.value, decimals, ","), c.shown);
    }
    const double back = numericTextAsFloat(c.shown, ",", ".");
    // NaN is unequal to itself, so EXPECT_EQ could not confirm it.
    if (std::isnan(c.value)) {
        EXPECT_TRUE(std::isnan(back));
    } else {
        EXPECT_EQ(back, c.value);
    }
    // The words are valid floats, so it is the integer range check that has to refuse them.
    try {
        numericTextAsInteger(c.shown, ",", ".");
        FAIL() << "an integer from " << c.shown;
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.message(), "'" + std::string(c.shown) + "' is not a valid integer value");
    }
}

// A NaN with its sign bit set shows without a minus, since the NaN check comes before the sign is
// looked at.
INSTANTIATE_TEST_SUITE_P(
    Cases, NumericTextNonFinite,
    ::testing::Values(NonFiniteCase{std::numeric_limits<double>::infinity(), "INF"},
                      NonFiniteCase{-std::numeric_limits<double>::infinity(), "-INF"},
                      NonFiniteCase{std::numeric_limits<double>::quiet_NaN(), "NAN"},
                      NonFiniteCase{-std::numeric_limits<double>::quiet_NaN(), "NAN"}));

struct ParseCase {
    const char* text;
    const char* decimal;
    const char* group;
    // nullopt marks a text that must be refused.
    std::optional<double> value;
};

void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << '"' << c.text << '"';
}

class NumericTextParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(NumericTextParse, ReadsByTheLocaleRules) {
    const ParseCase& c = GetParam();
    std::optional<double> value = parseNumericText(c.text, c.decimal, c.group);
    // Stops the test on a mismatch, so the expected value below is read only when it exists.
    ASSERT_EQ(value.has_value(), c.value.has_value()) << c.text;
    if (value) {
        EXPECT_EQ(*value, *c.value) << c.text;
    }
}

// "1.234,5" with ',' and '.' loses its group mark and reads as 1234.5, whereas the '.' in "4.20"
// is refused when it is neither separator. In the last row the mantissa alone has magnitude 19,
// and 19 + 300 = 319 is too large for a double. The words from_chars would accept, "inf" and
// "nan", are refused in lower case.
INSTANTIATE_TEST_SUITE_P(
    Cases, NumericTextParse,
    ::testing::Values(
        ParseCase{"", ".", ",", 0.0}, ParseCase{"4.20", ".", ",", 4.2},
        ParseCase{"4,20", ",", ".", 4.2}, ParseCase{"1.234,5", ",", ".", 1234.5},
        ParseCase{"1,234.5", ".", ",", 1234.5}, ParseCase{"4.20", ",", "\xC2\xA0", std::nullopt},
        ParseCase{"1E3", ".", ",", 1000.0}, ParseCase{"2.5e-1", ".", ",", 0.25},
        ParseCase{"-7.5E1", ".", ",", -75.0}, ParseCase{" 12 ", ".", ",", 12.0},
        ParseCase{"+5", ".", ",", 5.0}, ParseCase{".5", ".", ",", 0.5},
        ParseCase{"5.", ".", ",", 5.0}, ParseCase{"1e-400", ".", ",", 0.0},
        ParseCase{"abc", ".", ",", std::nullopt}, ParseCase{"1.2.3", ".", ",", std::nullopt},
        ParseCase{"E5", ".", ",", std::nullopt}, ParseCase{"1E", ".", ",", std::nullopt},
        ParseCase{"1E-", ".", ",", std::nullopt}, ParseCase{"--1", ".", ",", std::nullopt},
        ParseCase{"inf", ".", ",", std::nullopt}, ParseCase{"nan", ".", ",", std::nullopt},
        ParseCase{" -INF ", ".", ",", -std::numeric_limits<double>::infinity()},
        ParseCase{"+INF", ".", ",", std::nullopt}, ParseCase{"INF1", ".", ",", std::nullopt},
        ParseCase{"-NAN", ".", ",", std::nullopt}, ParseCase{"0x10", ".", ",", std::nullopt},
        ParseCase{"1e400", ".", ",", std::nullopt},
        ParseCase{"12345678901234567890e300", ".", ",", std::nullopt}));

TEST(NumericText, ALoneMinusIsMinusZero) {
    std::optional<double> value = parseNumericText("-", ".", ",");
    ASSERT_TRUE(value);
    // -0.0 equals 0.0, so this line cannot see the sign and the next one has to.
    EXPECT_EQ(*value, 0.0);
    EXPECT_TRUE(std::signbit(*value));
}

// The message quotes the text as given, not the form rewritten for parsing.
TEST(NumericText, ATextThatIsNoNumberRaisesAConversionErrorNamingIt) {
    try {
        numericTextAsFloat("1E", ".", ",");
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.message(), "'1E' is not a valid floating point value");
    }
}

// Truncation comes before the range check, so 2147483647.9 is still accepted, while 2147483648 is
// refused.
TEST(NumericText, IntegersTruncateTowardZeroAndNeverWrap) {
    EXPECT_EQ(numericTextAsInteger("75", ".", ","), 75);
    EXPECT_EQ(numericTextAsInteger("-7.9", ".", ","), -7);
    EXPECT_EQ(numericTextAsInteger("2147483647.9", ".", ","), 2147483647);
    // Written as a difference because 2147483648 does not fit an int, so the literal would have a
    // wider type.
    EXPECT_EQ(numericTextAsInteger("-2147483648", ".", ","), -2147483647 - 1);
    // One step beyond either limit, and one value far outside.
    for (const char* outside : {"2147483648", "-2147483649", "1E10"}) {
        try {
            numericTextAsInteger(outside, ".", ",");
            FAIL() << outside;
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.message(), "'" + std::string(outside) + "' is not a valid integer value");
        }
    }
}

} // namespace
} // namespace brevant
