#pragma once
// A plausible lithium-ion charge as the charger reports it, and the frames
// that carry it. The ADC codes are the inverse of the monitor's conversion
// with the given parameters, so the plotted amperes and volts come out as
// simulated.

#include "charger/charge_parameters.h"
#include "charger_sim/cell.h"

#include <cstdint>
#include <random>
#include <string>

namespace brevant::sim {

struct ChargeSample {
    int state = 0; // ChargerStateNames index
    int error = 0;
    double current = 0;       // A
    double voltage = 0;       // V
    double thermistorRt = 10; // the monitor's Rt scale (10 at room temperature)
};

// The charge of `cell` after `seconds` of simulated time: initialisation,
// activation at Iact up to Vrs, rapid charge at Irap up to Vfull, then
// constant voltage with the current falling to Iterm, then completed. The
// voltage is what the charger reads across the cell, its resistance
// included: the thresholds are reached by that voltage.
ChargeSample chargeAt(double seconds, const ChargeParameters& p, const Cell& cell);

// Simulated seconds the whole charge takes up to "Charge completed".
double chargeDuration(const ChargeParameters& p, const Cell& cell = {});

// The lowest capacity a cell may be given: the activation and the
// constant-voltage part put in that much whatever the cell, and a Rapid
// part of a second at least comes between.
double leastCapacityMah(const ChargeParameters& p, const Cell& cell);

std::int32_t currentCode(double amperes, const ChargeParameters& p);
std::int32_t voltageCode(double volts, const ChargeParameters& p);
std::int32_t thermistorCode(double rt, const ChargeParameters& p);

// LF, state, error, three four-digit codes, CR.
std::string statusFrame(const ChargeSample& sample, const ChargeParameters& p);
// "I", the start voltage code, CR. Its code is that of Vfull, so the monitor's
// voltage correction is about zero and the plotted voltages are the true ones.
std::string startFrame(const ChargeParameters& p);

enum class Fault { None, BadHexDigit, EarlyCr, NoiseBetweenFrames, LowerCaseI, MissingCr, Silence };

const char* faultName(Fault fault);

// Picks a fault for one frame: with probability `rate` one of the six kinds.
Fault pickFault(double rate, std::mt19937& random);

// The bytes to send for one StatusFrame with `fault` applied (Silence sends
// the frame normally; the caller pauses after it).
std::string applyFault(const std::string& frame, Fault fault, std::mt19937& random);

} // namespace brevant::sim
