#pragma once
// One StatusFrame of a charge as the charge log keeps it: the times, the
// decoded codes, the converted values and the frame's own bytes. A value
// that could not be decoded or computed is empty, never a made-up number.

#include <cstdint>
#include <optional>
#include <string>

namespace brevant {

struct ChargeRow {
    double testTime = 0;           // s since the StartFrame, monotonic clock
    double unixTime = 0;           // s since 1970 UTC
    std::optional<double> voltage; // Vb, V
    std::optional<double> current; // I, A; positive while charging
    // Filled in by the charge's accumulator: the step (from 1, one more at
    // each change of the charger state) and the capacity and energy so far.
    std::int64_t stepCount = 0;
    std::optional<double> chargingCapacity; // Ah
    std::optional<double> chargingEnergy;   // Wh
    std::optional<std::int32_t> state;
    std::optional<std::int32_t> errorCode;
    std::optional<std::int32_t> currentCode;
    std::optional<std::int32_t> voltageCode;
    std::optional<std::int32_t> thermistorCode;
    std::optional<double> thermistorVoltage;    // Vt, V
    std::optional<double> thermistorResistance; // Rt, in the scale of its formula
    // The frame's bytes between its LF and its CR, as received.
    std::string frame;
};

// A stretch of a charge with no frames of it: the line was closed (Start)
// or the device was away. Nothing is integrated across it.
struct ChargeGap {
    double start = 0; // test time when the line went away
    double end = 0;   // test time when it was back
    std::string reason;
};

} // namespace brevant
