#pragma once
// The simulated battery: what its readings depend on besides the charger's
// parameters.

#include <optional>

namespace brevant::sim {

// The open-circuit voltage of a cell emptied as far as a charger finds one.
inline constexpr double kEmptyCellVoltage = 2.7;

struct Cell {
    // Ω between the charger's voltage sense and the cell's open-circuit
    // voltage: the charger reads that voltage plus I·R, so its voltage steps
    // with its current. It must stay below (Vfull − Vrs) ÷ (Irap − Iact),
    // or the cell would have to discharge during rapid charge to end it at
    // Vfull.
    double resistance = 0.15;
    // What the whole charge puts in, mAh: the constant-current part lasts
    // as long as it takes. None: a cell that takes the Rapid phase's
    // standard 45 minutes.
    std::optional<double> capacityMah;
    // Its open-circuit voltage at the start: a cell above the charger's
    // Vrs needs no activation, one between takes a part of it.
    double startVoltage = kEmptyCellVoltage;
};

} // namespace brevant::sim
