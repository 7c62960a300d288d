#pragma once
// A StatusFrame as the charge log keeps it: the row of its one decode
// (decoded_status_frame.h). Unlike the recorder, which stops at the first
// field or conversion that fails and reports it, the log keeps every frame:
// whatever decodes is kept, the rest stays empty.

#include "charger/charge_parameters.h"
#include "charger/charge_row.h"

#include <cstdint>
#include <span>

namespace brevant {

// The row of one StatusFrame, as delivered (LF first, CR last) or as its
// bytes between them: a leading LF and a trailing CR are left out of the
// row's `frame`, and fields are found by their positions after the LF either
// way, so a logged frame text decodes to the same row again.
//
// Never throws for the frame's bytes or the parameters' values: a field that
// is missing or holds a byte other than a hexadecimal digit leaves its code
// and the values made from it empty, and so does a conversion that fails
// (a zero divisor, an overflow) or a value that is not finite. Vt and Rt come
// from one conversion: when Rt cannot be computed neither is kept, as the
// readout shows neither. `voltageCorrection` is the StartFrame's; NaN, for a
// charge whose correction could not be computed, leaves every Vb empty.
//
// The accumulator's cells (stepCount, chargingCapacity, chargingEnergy) are
// left at their defaults.
ChargeRow decodeChargeRow(std::span<const std::uint8_t> frame, const ChargeParameters& p,
                          double voltageCorrection, double testTime, double unixTime);

} // namespace brevant
