#include "charger_sim/charge_profile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace brevant::sim {

namespace {

// Phase lengths in simulated seconds.
constexpr double kInitialisation = 3;
constexpr double kActivation = 240;
constexpr double kRapid = 2700;
constexpr double kConstantVoltage = 1500;

// Where the constant-voltage current ends.
double terminationCurrent(const ChargeParameters& p) {
    return std::max(p.Iterm, 1e-3);
}

std::int32_t clampCode(double code) {
    return static_cast<std::int32_t>(std::clamp(std::lround(code), -32768L, 32767L));
}

std::string hex4(std::int32_t code) {
    char digits[5];
    std::snprintf(digits, sizeof digits, "%04X", static_cast<unsigned>(code) & 0xFFFFu);
    return digits;
}

// Where activation hands over: the reading at Iact has reached Vrs.
double activationEndOf(const ChargeParameters& p, const Cell& cell) {
    return p.Vrs - p.Iact * cell.resistance;
}

// A cell part-charged already recovers for the share of the standard
// activation that its own voltage is short of the hand-over.
double activationSeconds(const ChargeParameters& p, const Cell& cell) {
    const double end = activationEndOf(p, cell);
    if (cell.startVoltage >= end) {
        return 0;
    }
    const double standard = end - kEmptyCellVoltage;
    if (standard <= 0) {
        return kActivation;
    }
    return kActivation * std::min(1.0, (end - cell.startVoltage) / standard);
}

// A·s the constant-voltage part puts in: Irap falling exponentially to
// Iterm over its length.
double constantVoltageCharge(const ChargeParameters& p) {
    const double fall = std::log(p.Irap / terminationCurrent(p));
    if (!(fall > 0)) {
        return p.Irap * kConstantVoltage;
    }
    return p.Irap * kConstantVoltage * (1 - std::exp(-fall)) / fall;
}

double rapidSeconds(const ChargeParameters& p, const Cell& cell) {
    if (!cell.capacityMah || !(p.Irap > 0)) {
        return kRapid;
    }
    const double rest =
        *cell.capacityMah * 3.6 - p.Iact * activationSeconds(p, cell) - constantVoltageCharge(p);
    return std::max(1.0, rest / p.Irap);
}

} // namespace

double chargeDuration(const ChargeParameters& p, const Cell& cell) {
    return kInitialisation + activationSeconds(p, cell) + rapidSeconds(p, cell) + kConstantVoltage;
}

double leastCapacityMah(const ChargeParameters& p, const Cell& cell) {
    return (p.Iact * activationSeconds(p, cell) + constantVoltageCharge(p) + p.Irap) / 3.6;
}

ChargeSample chargeAt(double t, const ChargeParameters& p, const Cell& cell) {
    // Each phase follows the cell's own (open-circuit) voltage; the charger
    // reads it plus I·R.
    ChargeSample s;
    if (t < kInitialisation) {
        s.state = 0;
        s.voltage = cell.startVoltage;
        return s;
    }
    t -= kInitialisation;
    const double activation = activationSeconds(p, cell);
    // A cell above the hand-over starts Rapid from its own voltage.
    const double activationEnd = std::max(activationEndOf(p, cell), cell.startVoltage);
    if (t < activation) {
        // A deeply discharged cell recovers slowly at the small current.
        const double x = t / activation;
        s.state = 1;
        s.current = p.Iact;
        const double openCircuit =
            cell.startVoltage + (activationEnd - cell.startVoltage) * std::sqrt(x);
        s.voltage = openCircuit + s.current * cell.resistance;
        return s;
    }
    t -= activation;
    const double rapid = rapidSeconds(p, cell);
    if (t < rapid) {
        // Constant current: the reading steps up with the current, then the
        // cell climbs along its flat middle and steeply near full, until the
        // reading at Irap reaches Vfull.
        const double x = t / rapid;
        const double rapidEnd = p.Vfull - p.Irap * cell.resistance;
        s.state = 2;
        s.current = p.Irap;
        const double openCircuit =
            activationEnd + (rapidEnd - activationEnd) * (0.7 * x + 0.3 * std::pow(x, 4));
        s.voltage = openCircuit + s.current * cell.resistance;
        s.thermistorRt = 10 - 1.5 * x; // warms a little
        return s;
    }
    t -= rapid;
    if (t < kConstantVoltage) {
        // Constant voltage: the reading holds at Vfull while the cell fills
        // up behind its resistance and the current falls exponentially to
        // Iterm.
        const double fall = std::log(p.Irap / terminationCurrent(p));
        s.state = 2;
        s.current = p.Irap * std::exp(-fall * t / kConstantVoltage);
        s.voltage = p.Vfull;
        s.thermistorRt = 8.5 + 1.5 * t / kConstantVoltage;
        return s;
    }
    t -= kConstantVoltage;
    // The current stops: the reading drops to the cell's own voltage, which
    // then rests a little lower.
    s.state = 3;
    s.voltage = p.Vfull - terminationCurrent(p) * cell.resistance - 0.05 * (1 - std::exp(-t / 300));
    return s;
}

// I = code × Vref ÷ ADCmax ÷ BetaI ÷ GainI ÷ Rsense
std::int32_t currentCode(double amperes, const ChargeParameters& p) {
    return clampCode(amperes * p.Rsense * p.GainI * p.BetaI * p.ADCmax / p.Vref);
}

// U = code × Vref ÷ ADCmax ÷ GainV ÷ BetaV
std::int32_t voltageCode(double volts, const ChargeParameters& p) {
    return clampCode(volts * p.GainV * p.BetaV * p.ADCmax / p.Vref);
}

// Vt = Vref − code × Vref ÷ ADCmax ÷ 0.25, Rt = Vt × 10 ÷ (Vref − Vt)
std::int32_t thermistorCode(double rt, const ChargeParameters& p) {
    const double vt = rt * p.Vref / (10 + rt);
    return clampCode((p.Vref - vt) * 0.25 * p.ADCmax / p.Vref);
}

std::string statusFrame(const ChargeSample& s, const ChargeParameters& p) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string frame = "\n";
    frame += kHex[s.state & 0xF];
    frame += kHex[s.error & 0xF];
    frame += hex4(currentCode(s.current, p));
    frame += hex4(voltageCode(s.voltage, p));
    frame += hex4(thermistorCode(s.thermistorRt, p));
    frame += '\r';
    return frame;
}

std::string startFrame(const ChargeParameters& p) {
    return "I" + hex4(voltageCode(p.Vfull, p)) + "\r";
}

const char* faultName(Fault fault) {
    switch (fault) {
    case Fault::None:
        return "none";
    case Fault::BadHexDigit:
        return "bad hex digit";
    case Fault::EarlyCr:
        return "early CR";
    case Fault::NoiseBetweenFrames:
        return "noise between frames";
    case Fault::LowerCaseI:
        return "lower-case i";
    case Fault::MissingCr:
        return "missing CR";
    case Fault::Silence:
        return "silence";
    }
    return "?";
}

Fault pickFault(double rate, std::mt19937& random) {
    if (rate <= 0 || std::uniform_real_distribution<double>(0, 1)(random) >= rate) {
        return Fault::None;
    }
    return static_cast<Fault>(std::uniform_int_distribution<int>(1, 6)(random));
}

std::string applyFault(const std::string& frame, Fault fault, std::mt19937& random) {
    std::string bytes = frame;
    switch (fault) {
    case Fault::None:
    case Fault::Silence:
        break;
    case Fault::BadHexDigit:
        bytes[static_cast<std::size_t>(std::uniform_int_distribution<int>(1, 14)(random))] = 'G';
        break;
    case Fault::EarlyCr: {
        const auto keep =
            static_cast<std::size_t>(std::uniform_int_distribution<int>(1, 13)(random));
        bytes = bytes.substr(0, 1 + keep) + "\r";
        break;
    }
    case Fault::NoiseBetweenFrames: {
        const int count = std::uniform_int_distribution<int>(1, 12)(random);
        for (int i = 0; i < count; ++i) {
            char c;
            do {
                c = static_cast<char>(std::uniform_int_distribution<int>(0, 255)(random));
            } while (c == '\n' || c == 'I' || c == '\r');
            bytes += c;
        }
        break;
    }
    case Fault::LowerCaseI:
        bytes = "i03E8\r" + bytes;
        break;
    case Fault::MissingCr:
        bytes.pop_back();
        break;
    }
    return bytes;
}

} // namespace brevant::sim
