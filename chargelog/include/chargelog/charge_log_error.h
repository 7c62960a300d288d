#pragma once
// The one error of the charge log: a log or a sidecar that cannot be read or
// written. The text names the file and, where there is one, the line.

#include "common/errors.h"

namespace brevant {

class ChargeLogError : public BrevantError {
    using BrevantError::BrevantError;
};

} // namespace brevant
