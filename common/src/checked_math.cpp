/*
 * Does double arithmetic that throws where the plain operators would return NaN or infinity; the
 * result is computed first and then judged by finite.
 */
#include "common/checked_math.h"

#include "common/errors.h"

#include <cmath>

namespace brevant::checked {

double finite(double value) {
    if (std::isnan(value)) {
        throw EInvalidOp();
    }
    if (std::isinf(value)) {
        throw EOverflow();
    }
    return value;
}

double add(double a, double b) {
    return finite(a + b);
}
double sub(double a, double b) {
    return finite(a - b);
}
double mul(double a, double b) {
    return finite(a * b);
}

double div(double a, double b) {
    // Also true for -0.0; left to finite, 1.0 / 0.0 would be reported as an overflow.
    if (b == 0.0) {
        if (a == 0.0 || std::isnan(a)) {
            throw EInvalidOp();
        }
        throw EZeroDivide();
    }
    return finite(a / b);
}

} // namespace brevant::checked
