#pragma once
// What a parameter set will do to the frames and to the charge: values with
// which every frame fails, and thresholds out of the charger's order. Any
// value is still valid and kept; these only tell the user in time.

#include "charger/charge_parameters.h"

#include <string>
#include <string_view>
#include <vector>

namespace brevant {

struct ParameterWarning {
    // The parameter it is about, as named in kChargeParameterTable.
    std::string_view parameter;
    // One sentence naming the parameter and what will happen.
    std::string text;

    bool operator==(const ParameterWarning&) const = default;
};

// The warnings of `parameters`, in the table's canonical order of the
// parameters they are about. A broken order between two thresholds is told
// on both, with the same sentence, since either may be the one mistyped.
std::vector<ParameterWarning> parameterWarnings(const ChargeParameters& parameters);

} // namespace brevant
