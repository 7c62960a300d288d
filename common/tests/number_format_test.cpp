/*
 * Checks fixed notation against the texts C printf would give, apart from the separator, and
 * checks that round-trip text loses nothing.
 */
#include "common/number_format.h"

#include <gtest/gtest.h>
#include <limits>
#include <string>

namespace brevant {
namespace {

struct FixedCase {
    double value;
    int width;
    int decimals;
    const char* separator;
    const char* expected;
};

class PrintfFixed : public testing::TestWithParam<FixedCase> {};

TEST_P(PrintfFixed, MatchesCPrintfWithTheGivenSeparator) {
    const auto& c = GetParam();
    EXPECT_EQ(formatPrintfFixed(c.value, c.width, c.decimals, c.separator), c.expected);
}

// Unlike formatNumericText, a negative value that rounds to zero keeps its minus: -0.0001 gives
// "-0.000". The last expected text is split into pieces because a hex escape would otherwise
// swallow the digits after it.
INSTANTIATE_TEST_SUITE_P(
    Cases, PrintfFixed,
    testing::Values(FixedCase{0.4877434, 2, 3, ".", "0.488"},
                    FixedCase{31.2154, 2, 3, ".", "31.215"},
                    FixedCase{-0.000953, 2, 3, ".", "-0.001"},
                    FixedCase{-0.0001, 2, 3, ".", "-0.000"}, FixedCase{0.0, 2, 3, ",", "0,000"},
                    FixedCase{4.475688, 2, 3, ",", "4,476"},
                    FixedCase{1.0005, 2, 3, ".", "1.000"}, // 1.0005 is below the half in binary
                    FixedCase{1e20, 2, 3, ".", "100000000000000000000.000"},
                    FixedCase{7.0, 8, 2, ".", "    7.00"}, FixedCase{2047.0, 0, 0, ",", "2047"},
                    FixedCase{0.1453, 0, 5, "\xD9\xAB",
                              "0\xD9\xAB"
                              "14530"}));

TEST(NumberFormat, LargestDoubleIsWrittenInFull) {
    std::string text = formatFixed(std::numeric_limits<double>::max(), 3, ".");
    // 309 integer digits, then the point and three decimals.
    EXPECT_EQ(text.size(), 309u + 4u);
    EXPECT_EQ(text.substr(0, 5), "17976");
}

TEST(NumberFormat, RoundTripTextReadsBackExactly) {
    for (double v : {0.08, 4.35, 0.33333, 1.0 / 3.0, -2.5e-300}) {
        // Compared without a tolerance, as one lost digit may already give a neighbouring double.
        EXPECT_EQ(std::stod(formatRoundTrip(v)), v);
    }
}

} // namespace
} // namespace brevant
