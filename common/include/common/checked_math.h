#pragma once
// Arithmetic that never lets an infinity or a NaN escape: each operation
// raises the floating-point error the charger engineer would expect to see
// instead of plotting garbage.
//
//   division by 0 with a non-zero dividend   -> EZeroDivide
//   0 / 0, or any NaN result (a stored NaN)  -> EInvalidOp
//   any infinite result (too large a value,
//   or an infinite stored parameter)         -> EOverflow

namespace brevant::checked {

double add(double a, double b);
double sub(double a, double b);
double mul(double a, double b);
double div(double a, double b);

// Raises the matching error for a value that must not be shown or stored.
double finite(double value);

} // namespace brevant::checked
