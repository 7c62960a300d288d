/*
 * Reads, writes and looks up charge parameters through one table, whose entries carry a member
 * pointer to the field they describe. Integer fields pass through double, so callers handle both
 * kinds alike.
 */
#include "charger/charge_parameters.h"

#include <algorithm>
#include <cctype>

namespace brevant {

ChargeParameters defaultChargeParameters() {
    ChargeParameters parameters;
    for (const auto& info : kChargeParameterTable) {
        setParameterValue(parameters, info, info.defaultValue);
    }
    return parameters;
}

void setParameterValue(ChargeParameters& parameters, const ParameterInfo& info, double value) {
    if (info.kind == ParameterKind::Float) {
        parameters.*info.floatField = value;
    } else {
        // The cast drops the fraction, 2.9 becoming 2; the value must be finite and fit 32 bits,
        // or the result is undefined.
        parameters.*info.intField = static_cast<std::int32_t>(value);
    }
}

double parameterValue(const ChargeParameters& parameters, const ParameterInfo& info) {
    return info.kind == ParameterKind::Float ? parameters.*info.floatField
                                             : static_cast<double>(parameters.*info.intField);
}

const ParameterInfo* findParameter(std::string_view name) {
    auto sameName = [name](const ParameterInfo& info) {
        // Equal lengths are required first, since std::equal would otherwise read past a shorter
        // table name.
        return info.name.size() == name.size() &&
               std::equal(name.begin(), name.end(), info.name.begin(), [](char a, char b) {
                   // tolower is undefined for negative values, which a plain char may hold.
                   return std::tolower(static_cast<unsigned char>(a)) ==
                          std::tolower(static_cast<unsigned char>(b));
               });
    };
    auto it = std::find_if(kChargeParameterTable.begin(), kChargeParameterTable.end(), sameName);
    return it == kChargeParameterTable.end() ? nullptr : &*it;
}

} // namespace brevant
