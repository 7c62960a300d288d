#pragma once
// Texts of the charger's state and error codes.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace brevant {

inline constexpr std::array<std::string_view, 7> ChargerStateNames = {
    "Charger Initialization", "Activation", "Rapid",
    "Charge completed",       "Error",      "Wait for correct battery temperature",
    "No battery in charger",
};

inline constexpr std::array<std::string_view, 7> ChargerErrorNames = {
    "No Error",
    "Voltage Error",
    "Current Error",
    "Activation Timeout Error",
    "Rapid Timeout Error",
    "Full Timeout Error",
    "Activation Start Timeout Error",
};

// The text of a state or error code; a code without text (7 to 15, which a
// newer charger firmware might send) shows as its decimal digits.
std::string chargerStateText(std::int32_t stateCode);
std::string chargerErrorText(std::int32_t errorCode);

// "<state>/<error>", e.g. "Rapid/No Error".
std::string chargerStatusText(std::string_view stateText, std::string_view errorText);

} // namespace brevant
