#include "charger/measurement.h"

#include "common/checked_math.h"
#include "common/number_format.h"

namespace brevant {

using checked::div;
using checked::mul;
using checked::sub;

double chargeCurrent(std::int32_t currentCode, const ChargeParameters& p) {
    double I = mul(currentCode, p.Vref);
    I = div(I, p.ADCmax);
    I = div(I, p.BetaI);
    I = div(I, p.GainI);
    return div(I, p.Rsense);
}

double senseVoltage(double I, const ChargeParameters& p) {
    return mul(I, p.Rsense);
}

CurrentReading convertCurrent(std::int32_t currentCode, const ChargeParameters& p) {
    const double I = chargeCurrent(currentCode, p);
    return {I, senseVoltage(I, p)};
}

double uncorrectedBatteryVoltage(std::int32_t voltageCode, const ChargeParameters& p) {
    double U = mul(voltageCode, p.Vref);
    U = div(U, p.ADCmax);
    U = div(U, p.GainV);
    return div(U, p.BetaV);
}

double convertBatteryVoltage(std::int32_t voltageCode, double voltageCorrection,
                             const ChargeParameters& p) {
    double U = uncorrectedBatteryVoltage(voltageCode, p);
    return sub(U, mul(U, voltageCorrection));
}

ThermistorReading convertThermistor(std::int32_t thermistorCode, const ChargeParameters& p) {
    double scaled = div(mul(thermistorCode, p.Vref), p.ADCmax);
    double Vt = sub(p.Vref, div(scaled, 0.25));
    double Rt = 0.0;
    if (thermistorCode != 0) {
        Rt = div(mul(Vt, 10.0), sub(p.Vref, Vt));
    }
    return {Vt, Rt};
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
