#pragma once
// ChargeRow has no comparison of its own: the tests compare rows field by
// field through this tuple, which GoogleTest also prints when they differ.

#include "charger/charge_row.h"

#include <tuple>

namespace brevant {

inline auto rowFields(const ChargeRow& r) {
    return std::tie(r.testTime, r.unixTime, r.voltage, r.current, r.stepCount, r.chargingCapacity,
                    r.chargingEnergy, r.state, r.errorCode, r.currentCode, r.voltageCode,
                    r.thermistorCode, r.thermistorVoltage, r.thermistorResistance, r.frame);
}

} // namespace brevant
