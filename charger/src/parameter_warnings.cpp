#include "charger/parameter_warnings.h"

#include "common/errors.h"

#include <algorithm>

namespace brevant {
namespace {

// A parameter that divides in a conversion: at zero the frames that need it
// raise `error` instead of being plotted.
struct Divisor {
    std::string_view parameter;
    std::string_view frames;
    std::string (*error)();
};

std::string zeroDivide() {
    return EZeroDivide().message();
}
std::string invalidOperation() {
    return EInvalidOp().message();
}

// Vref divides only the thermistor's resistance, by Vref - Vt, which is then
// 0 as well as its dividend.
constexpr Divisor kDivisors[] = {
    {"Vfull", "every StartFrame", zeroDivide}, {"GainV", "every frame", zeroDivide},
    {"GainI", "every frame", zeroDivide},      {"Vref", "every frame", invalidOperation},
    {"ADCmax", "every frame", zeroDivide},     {"Rsense", "every frame", zeroDivide},
    {"BetaI", "every frame", zeroDivide},      {"BetaV", "every frame", zeroDivide},
};

// The charger's order: `lower` below `upper`, or at most equal to it when
// not `strict`.
struct Order {
    std::string_view lower;
    std::string_view upper;
    bool strict;
    std::string_view consequence;
};

constexpr Order kOrders[] = {
    {"Iact", "Irap", true, "the activation charge will not be gentler than the rapid charge"},
    {"Irap", "Imax", false, "the charger will stop on over-current"},
    {"Iterm", "Irap", true, "the charge will end as soon as the rapid charge starts"},
    {"Vact", "Vrs", true, "the activation charge will have no voltage range of its own"},
    {"Vrs", "Vfull", true, "the rapid charge will have no voltage range of its own"},
    {"Vfull", "Vmax", true, "the charger will stop on over-voltage"},
    {"Vrech", "Vfull", true, "a completed charge will start again at once"},
};

double valueOf(const ChargeParameters& parameters, std::string_view name) {
    return parameterValue(parameters, *findParameter(name));
}

std::size_t canonicalIndex(std::string_view name) {
    return static_cast<std::size_t>(findParameter(name) - kChargeParameterTable.data());
}

} // namespace

std::vector<ParameterWarning> parameterWarnings(const ChargeParameters& parameters) {
    std::vector<ParameterWarning> warnings;
    for (const Divisor& divisor : kDivisors) {
        if (valueOf(parameters, divisor.parameter) == 0) {
            warnings.push_back({divisor.parameter, std::string(divisor.parameter) + " is 0, so " +
                                                       std::string(divisor.frames) +
                                                       " will fail: " + divisor.error()});
        }
    }
    for (const Order& order : kOrders) {
        const double lower = valueOf(parameters, order.lower);
        const double upper = valueOf(parameters, order.upper);
        // A NaN stands in no order; it is told nothing here.
        const char* broken = lower > upper                    ? " is above "
                             : order.strict && lower == upper ? " equals "
                                                              : nullptr;
        if (broken != nullptr) {
            const std::string text = std::string(order.lower) + broken + std::string(order.upper) +
                                     ": " + std::string(order.consequence);
            warnings.push_back({order.lower, text});
            warnings.push_back({order.upper, text});
        }
    }
    // By parameter; each parameter's own warnings keep the order above.
    std::stable_sort(warnings.begin(), warnings.end(),
                     [](const ParameterWarning& a, const ParameterWarning& b) {
                         return canonicalIndex(a.parameter) < canonicalIndex(b.parameter);
                     });
    return warnings;
}

} // namespace brevant
