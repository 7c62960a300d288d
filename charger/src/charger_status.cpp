/*
 * Turns charger state and error codes into display text, giving the bare number for a code its
 * table has no name for, and joins two such texts with a slash.
 */
#include "charger/charger_status.h"

namespace brevant {
namespace {

template <size_t N>
std::string textOf(const std::array<std::string_view, N>& table, std::int32_t code) {
    // The sign test has to come first: cast to size_t, -1 would become a huge number.
    if (code >= 0 && static_cast<size_t>(code) < table.size()) {
        return std::string(table[static_cast<size_t>(code)]);
    }
    return std::to_string(code);
}

} // namespace

std::string chargerStateText(std::int32_t stateCode) {
    return textOf(ChargerStateNames, stateCode);
}

std::string chargerErrorText(std::int32_t errorCode) {
    return textOf(ChargerErrorNames, errorCode);
}

std::string chargerStatusText(std::string_view stateText, std::string_view errorText) {
    std::string text(stateText);
    text += '/';
    text += errorText;
    return text;
}

} // namespace brevant
