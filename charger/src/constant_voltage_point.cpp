#include "constant_voltage_point.h"

#include <cmath>

namespace brevant::constant_voltage {
namespace {

using internal_resistance::kRapidState;
constexpr double kSecondsPerHour = 3600.0;

// As the accumulator's sums: one that overflows keeps its former value.
void addFinite(double& total, double increment) {
    const double sum = total + increment;
    if (std::isfinite(sum)) {
        total = sum;
    }
}

} // namespace

void takePair(ConstantVoltageCheckpoint& c, const std::optional<std::int32_t>& state,
              double seconds, double chargeAs) {
    if (state != kRapidState) {
        return;
    }
    if (!c.point) {
        addFinite(c.constantCurrentSeconds, seconds);
        addFinite(c.constantCurrentChargeAs, chargeAs);
    } else if (!c.rapidLeft) {
        addFinite(c.constantVoltageSeconds, seconds);
        addFinite(c.constantVoltageChargeAs, chargeAs);
    }
}

void takeRow(ConstantVoltageCheckpoint& c, const std::optional<std::int32_t>& state,
             double testTime, const std::optional<double>& voltage, double chargeAs) {
    if (c.point) {
        if (state != kRapidState) {
            c.rapidLeft = true;
        }
        return;
    }
    // The first such row, though noise may take the next ones below again:
    // the charger switches once, and a later dip does not undo it.
    if (c.fullVoltage && state == kRapidState && voltage && std::isfinite(testTime) &&
        *voltage >= *c.fullVoltage - kConstantVoltageMargin) {
        c.point = ConstantVoltageCheckpoint::Point{testTime, *voltage, chargeAs};
    }
}

std::optional<ConstantVoltagePoint> pointOf(const ConstantVoltageCheckpoint& c) {
    if (!c.point) {
        return std::nullopt;
    }
    return ConstantVoltagePoint{c.point->testTime,
                                c.point->voltage,
                                c.point->chargeAs / kSecondsPerHour,
                                c.constantCurrentSeconds,
                                c.constantCurrentChargeAs / kSecondsPerHour,
                                c.constantVoltageSeconds,
                                c.constantVoltageChargeAs / kSecondsPerHour};
}

} // namespace brevant::constant_voltage
