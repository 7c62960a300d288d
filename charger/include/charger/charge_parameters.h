#pragma once
// The sixteen charge parameters that fit the monitor to one charger board.

#include <array>
#include <cstdint>
#include <string_view>

namespace brevant {

// Currents in amperes, voltages in volts. Any value is valid, zero and
// negative ones included; the readers guard their own arithmetic.
struct ChargeParameters {
    double Iact = 0;
    double Iterm = 0;
    double Irap = 0;
    double Imax = 0;
    double Vrs = 0;
    double Vfull = 0;
    double Vmax = 0;
    double Vrech = 0;
    double Vact = 0;
    double BetaV = 0;
    double Rsense = 0;
    double GainV = 0;
    double Vref = 0;
    double GainI = 0;
    double BetaI = 0;
    std::int32_t ADCmax = 0;
};

enum class ParameterKind { Float, Int32 };

// One row of the parameter table. Exactly one of the two member pointers is
// set, matching `kind`.
struct ParameterInfo {
    std::string_view name;
    std::string_view section;
    ParameterKind kind;
    double defaultValue;
    double ChargeParameters::*floatField;
    std::int32_t ChargeParameters::*intField;
};

namespace detail {
constexpr ParameterInfo floatParameter(std::string_view name, std::string_view section,
                                       double defaultValue, double ChargeParameters::*field) {
    return {name, section, ParameterKind::Float, defaultValue, field, nullptr};
}
constexpr ParameterInfo intParameter(std::string_view name, std::string_view section,
                                     std::int32_t defaultValue,
                                     std::int32_t ChargeParameters::*field) {
    return {name, section, ParameterKind::Int32, static_cast<double>(defaultValue), nullptr, field};
}
} // namespace detail

// The one list of the parameters, in canonical order: the order in which they
// are loaded at start-up and stored by the settings dialog. The store and the
// dialog are driven from it.
inline constexpr std::array<ParameterInfo, 16> kChargeParameterTable = {
    detail::floatParameter("Iact", "Current", 0.08, &ChargeParameters::Iact),
    detail::floatParameter("Irap", "Current", 0.6, &ChargeParameters::Irap),
    detail::floatParameter("Iterm", "Current", 0.06, &ChargeParameters::Iterm),
    detail::floatParameter("Imax", "Current", 0.72, &ChargeParameters::Imax),
    detail::floatParameter("Vact", "Voltage", 2.0, &ChargeParameters::Vact),
    detail::floatParameter("Vrs", "Voltage", 3.0, &ChargeParameters::Vrs),
    detail::floatParameter("Vfull", "Voltage", 4.2, &ChargeParameters::Vfull),
    detail::floatParameter("Vmax", "Voltage", 4.35, &ChargeParameters::Vmax),
    detail::floatParameter("Vrech", "Voltage", 4.0, &ChargeParameters::Vrech),
    detail::floatParameter("GainV", "Other", 1.0, &ChargeParameters::GainV),
    detail::floatParameter("GainI", "Other", 4.0, &ChargeParameters::GainI),
    detail::floatParameter("Vref", "Other", 1.3, &ChargeParameters::Vref),
    detail::intParameter("ADCmax", "Other", 2047, &ChargeParameters::ADCmax),
    detail::floatParameter("Rsense", "Other", 0.33333, &ChargeParameters::Rsense),
    detail::floatParameter("BetaI", "Other", 0.5, &ChargeParameters::BetaI),
    detail::floatParameter("BetaV", "Other", 0.1453, &ChargeParameters::BetaV),
};

// The set holding every default of the table.
ChargeParameters defaultChargeParameters();

// A parameter's value as a double (ADCmax converted exactly).
double parameterValue(const ChargeParameters& parameters, const ParameterInfo& info);

// Sets the field `info` names; an integer parameter takes `value` as it is
// converted to a whole number, so `value` must be one that fits.
void setParameterValue(ChargeParameters& parameters, const ParameterInfo& info, double value);

// The row of a parameter by name, compared without regard to case; nullptr
// when there is none.
const ParameterInfo* findParameter(std::string_view name);

} // namespace brevant
