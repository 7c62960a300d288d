#include "charger/measurement.h"

#include "common/checked_math.h"
#include "common/number_format.h"

#include <cmath>

namespace brevant {

using checked::div;
using checked::mul;
using checked::sub;

namespace {

// The conversions run at every plotted frame. Each is first done in plain
// arithmetic: an infinity or NaN, once it appears, stays one through every
// later step, so a finite result with no zero divisor means that no checked
// step would have raised, and the value is the same. Anything else is done
// again step by step, so the same error comes from the same step.

double checkedChargeCurrent(std::int32_t currentCode, const ChargeParameters& p) {
    double I = mul(currentCode, p.Vref);
    I = div(I, p.ADCmax);
    I = div(I, p.BetaI);
    I = div(I, p.GainI);
    return div(I, p.Rsense);
}

double checkedUncorrectedBatteryVoltage(std::int32_t voltageCode, const ChargeParameters& p) {
    double U = mul(voltageCode, p.Vref);
    U = div(U, p.ADCmax);
    U = div(U, p.GainV);
    return div(U, p.BetaV);
}

ThermistorReading checkedConvertThermistor(std::int32_t thermistorCode, const ChargeParameters& p) {
    double scaled = div(mul(thermistorCode, p.Vref), p.ADCmax);
    double Vt = sub(p.Vref, div(scaled, 0.25));
    double Rt = 0.0;
    if (thermistorCode != 0) {
        Rt = div(mul(Vt, 10.0), sub(p.Vref, Vt));
    }
    return {Vt, Rt};
}

} // namespace

double chargeCurrent(std::int32_t currentCode, const ChargeParameters& p) {
    const double ADCmax = p.ADCmax;
    const double I = currentCode * p.Vref / ADCmax / p.BetaI / p.GainI / p.Rsense;
    if (std::isfinite(I) && ADCmax != 0.0 && p.BetaI != 0.0 && p.GainI != 0.0 && p.Rsense != 0.0) {
        return I;
    }
    return checkedChargeCurrent(currentCode, p);
}

double senseVoltage(double I, const ChargeParameters& p) {
    const double Ur = I * p.Rsense;
    return std::isfinite(Ur) ? Ur : mul(I, p.Rsense);
}

CurrentReading convertCurrent(std::int32_t currentCode, const ChargeParameters& p) {
    const double I = chargeCurrent(currentCode, p);
    return {I, senseVoltage(I, p)};
}

double uncorrectedBatteryVoltage(std::int32_t voltageCode, const ChargeParameters& p) {
    const double ADCmax = p.ADCmax;
    const double U = voltageCode * p.Vref / ADCmax / p.GainV / p.BetaV;
    if (std::isfinite(U) && ADCmax != 0.0 && p.GainV != 0.0 && p.BetaV != 0.0) {
        return U;
    }
    return checkedUncorrectedBatteryVoltage(voltageCode, p);
}

double convertBatteryVoltage(std::int32_t voltageCode, double voltageCorrection,
                             const ChargeParameters& p) {
    double U = uncorrectedBatteryVoltage(voltageCode, p);
    return sub(U, mul(U, voltageCorrection));
}

ThermistorReading convertThermistor(std::int32_t thermistorCode, const ChargeParameters& p) {
    const double ADCmax = p.ADCmax;
    const double Vt = p.Vref - thermistorCode * p.Vref / ADCmax / 0.25;
    double Rt = 0.0;
    // The divisor branches off the chain: a finite Rt alone does not show
    // that it was finite (a finite value over an infinite one is 0).
    const double divisor = p.Vref - Vt;
    if (thermistorCode != 0) {
        Rt = Vt * 10.0 / divisor;
    }
    if (std::isfinite(Vt) && std::isfinite(Rt) && ADCmax != 0.0 &&
        (thermistorCode == 0 || (std::isfinite(divisor) && divisor != 0.0))) {
        return {Vt, Rt};
    }
    return checkedConvertThermistor(thermistorCode, p);
}

double startVoltageCorrection(std::int32_t startVoltageCode, const ChargeParameters& p) {
    double Us = uncorrectedBatteryVoltage(startVoltageCode, p);
    return div(sub(Us, p.Vfull), p.Vfull);
}

std::string currentReadout(const CurrentReading& reading, std::string_view separator) {
    return "I=" + formatPrintfFixed(reading.I, 2, 3, separator) +
           " (Ur=" + formatPrintfFixed(reading.Ur, 2, 3, separator) + ")";
}

std::string voltageReadout(double Vb, std::string_view separator) {
    return "Vb=" + formatPrintfFixed(Vb, 2, 3, separator);
}

std::string thermistorReadout(const ThermistorReading& reading, std::string_view separator) {
    return "Vt=" + formatPrintfFixed(reading.Vt, 2, 3, separator) +
           " (Rt=" + formatPrintfFixed(reading.Rt, 2, 3, separator) + ")";
}

} // namespace brevant
