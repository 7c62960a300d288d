#pragma once
// The simulated battery: what its readings depend on besides the charger's
// parameters.

namespace brevant::sim {

struct Cell {
    // Ω between the charger's voltage sense and the cell's open-circuit
    // voltage: the charger reads that voltage plus I·R, so its voltage steps
    // with its current. It must stay below (Vfull − Vrs) ÷ (Irap − Iact),
    // or the cell would have to discharge during rapid charge to end it at
    // Vfull.
    double resistance = 0.15;
};

} // namespace brevant::sim
