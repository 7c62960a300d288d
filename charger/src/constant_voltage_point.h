#pragma once
// Follows a charge row by row for the point where constant current turns
// into constant voltage within Rapid. All its state lives in the
// ConstantVoltageCheckpoint, so it resumes from one exactly.

#include "charger/charge_checkpoint.h"
#include "charger/charge_summary.h"

#include <cstdint>
#include <optional>

namespace brevant::constant_voltage {

// A pair of rows the accumulator integrated, in the state of its earlier row.
void takePair(ConstantVoltageCheckpoint& checkpoint, const std::optional<std::int32_t>& state,
              double seconds, double chargeAs);

// A row after its pair: its state as the charge has it (kept over rows
// whose state did not decode), its finite Vb, and the charge so far.
void takeRow(ConstantVoltageCheckpoint& checkpoint, const std::optional<std::int32_t>& state,
             double testTime, const std::optional<double>& voltage, double chargeAs);

std::optional<ConstantVoltagePoint> pointOf(const ConstantVoltageCheckpoint& checkpoint);

} // namespace brevant::constant_voltage
