#pragma once
// Raw signed ADC codes to amperes and volts, with the present parameters.
// Every formula is evaluated in the order the board's documentation gives it,
// one checked operation at a time, so a zero divisor raises the same error at
// the same step and no infinity or NaN ever comes out.

#include "charger/charge_parameters.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace brevant {

struct CurrentReading {
    double I;  // charge current, A
    double Ur; // voltage over the sense resistor, V
};

struct ThermistorReading {
    double Vt; // thermistor voltage, V
    double Rt; // thermistor resistance, scale of the constant 10
};

// I = code × Vref ÷ ADCmax ÷ BetaI ÷ GainI ÷ Rsense.
double chargeCurrent(std::int32_t currentCode, const ChargeParameters& p);

// Ur = I × Rsense, from the double I. Only the readout shows it, so the
// recorder computes it after plotting I: its failure must not keep I off the
// chart.
double senseVoltage(double I, const ChargeParameters& p);

// I and Ur of one code at once, for a readout alone.
CurrentReading convertCurrent(std::int32_t currentCode, const ChargeParameters& p);

// U = code × Vref ÷ ADCmax ÷ GainV ÷ BetaV (gain first, unlike the current).
double uncorrectedBatteryVoltage(std::int32_t voltageCode, const ChargeParameters& p);

// Vb = U − U × correction.
double convertBatteryVoltage(std::int32_t voltageCode, double voltageCorrection,
                             const ChargeParameters& p);

// Vt = Vref − (code × Vref ÷ ADCmax) ÷ 0.25; Rt = Vt × 10 ÷ (Vref − Vt), or 0
// for code 0 (where the divisor would be 0).
ThermistorReading convertThermistor(std::int32_t thermistorCode, const ChargeParameters& p);

// (Us − Vfull) ÷ Vfull, Us from a StartFrame's code like an uncorrected Vb.
double startVoltageCorrection(std::int32_t startVoltageCode, const ChargeParameters& p);

// Header readouts, "%2.3f" with the user's decimal separator.
std::string currentReadout(const CurrentReading& reading, std::string_view separator);
std::string voltageReadout(double Vb, std::string_view separator);
std::string thermistorReadout(const ThermistorReading& reading, std::string_view separator);

} // namespace brevant
