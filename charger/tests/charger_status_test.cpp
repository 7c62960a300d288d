/*
 * Checks that a state code and an error code become one readable text, joined by a slash, with the
 * decimal number standing in where a code has no text.
 */
#include "charger/charger_status.h"

#include <gtest/gtest.h>

namespace brevant {
namespace {

struct StatusCase {
    std::int32_t state;
    std::int32_t error;
    const char* text;
};

class ChargerStatusText : public testing::TestWithParam<StatusCase> {};

TEST_P(ChargerStatusText, JoinsStateAndErrorTextsWithASlash) {
    const auto& c = GetParam();
    EXPECT_EQ(chargerStatusText(chargerStateText(c.state), chargerErrorText(c.error)), c.text);
}

// The two codes are looked up independently: 7 with 10 gives 7/10, while 2 with 15 keeps the
// state's text and gives Rapid/15.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChargerStatusText,
    testing::Values(StatusCase{2, 0, "Rapid/No Error"},
                    StatusCase{0, 1, "Charger Initialization/Voltage Error"},
                    StatusCase{1, 2, "Activation/Current Error"},
                    StatusCase{3, 3, "Charge completed/Activation Timeout Error"},
                    StatusCase{4, 4, "Error/Rapid Timeout Error"},
                    StatusCase{5, 5, "Wait for correct battery temperature/Full Timeout Error"},
                    StatusCase{6, 6, "No battery in charger/Activation Start Timeout Error"},
                    // Codes without text show their decimal digits.
                    StatusCase{12, 0, "12/No Error"}, StatusCase{7, 10, "7/10"},
                    StatusCase{2, 15, "Rapid/15"}));

} // namespace
} // namespace brevant
