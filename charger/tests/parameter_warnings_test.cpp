/*
 * Checks the warnings that parameterWarnings gives for a set of charge parameters, by changing one
 * value of the defaults at a time and comparing the whole list. The cases cover divisors that are
 * zero and pairs of values that stand in the wrong order. A zero is reported under its own
 * parameter, a wrong order under both parameters of the pair with the same text, so a user sees it
 * at either one.
 */
#include "charger/parameter_warnings.h"

#include <functional>
#include <gtest/gtest.h>
#include <limits>

namespace brevant {
namespace {

using Warnings = std::vector<ParameterWarning>;

// The table below builds on this: as the defaults give no warning, whatever a case reports comes
// from its one change.
TEST(ParameterWarnings, TheDefaultsWarnOfNothing) {
    EXPECT_EQ(parameterWarnings(defaultChargeParameters()), Warnings{});
}

TEST(ParameterWarnings, TellWhatEachValueWillDoOnTheParametersItIsAbout) {
    struct Case {
        const char* name;
        // Takes the parameters by reference and alters them in place. std::function gives the
        // lambdas, each of its own type, one common type for the array.
        std::function<void(ChargeParameters&)> change;
        // The order counts, as the lists are compared index by index. They are grouped by
        // parameter, with the zero before the wrong orders: Vfull = 0 gives one entry for Vrs,
        // three for Vfull and one for Vrech.
        Warnings expected;
    };
    const std::string zeroDivide = "every frame will fail: Floating point division by zero";
    // Whether equality warns depends on the pair: Vfull = Vmax = 4.2, Vrech = Vfull and Iact =
    // Irap = 0.6 do, while Irap = Imax = 0.6 does not. Zero is meant exactly: -0.0 warns and
    // 1e-300 does not. A NaN compares false with everything, so Vmax as NaN gives no warning, and
    // a negative Vact gives none as long as it stays below Vrs.
    const Case cases[] = {
        {"a zero GainV", [](auto& p) { p.GainV = 0; }, {{"GainV", "GainV is 0, so " + zeroDivide}}},
        {"a zero GainI", [](auto& p) { p.GainI = 0; }, {{"GainI", "GainI is 0, so " + zeroDivide}}},
        {"a zero BetaI", [](auto& p) { p.BetaI = 0; }, {{"BetaI", "BetaI is 0, so " + zeroDivide}}},
        {"a negative zero BetaV",
         [](auto& p) { p.BetaV = -0.0; },
         {{"BetaV", "BetaV is 0, so " + zeroDivide}}},
        {"a zero Rsense",
         [](auto& p) { p.Rsense = 0; },
         {{"Rsense", "Rsense is 0, so " + zeroDivide}}},
        {"a zero ADCmax",
         [](auto& p) { p.ADCmax = 0; },
         {{"ADCmax", "ADCmax is 0, so " + zeroDivide}}},
        {"a zero Vref",
         [](auto& p) { p.Vref = 0; },
         {{"Vref", "Vref is 0, so every frame will fail: Invalid floating point operation"}}},
        {"a zero Vfull, which also falls below Vrs and Vrech",
         [](auto& p) { p.Vfull = 0; },
         {{"Vrs", "Vrs is above Vfull: the rapid charge will have no voltage range of its own"},
          {"Vfull", "Vfull is 0, so every StartFrame will fail: Floating point division by zero"},
          {"Vfull", "Vrs is above Vfull: the rapid charge will have no voltage range of its own"},
          {"Vfull", "Vrech is above Vfull: a completed charge will start again at once"},
          {"Vrech", "Vrech is above Vfull: a completed charge will start again at once"}}},
        {"a tiny divisor is no zero", [](auto& p) { p.Rsense = 1e-300; }, {}},
        {"Vfull above Vmax",
         [](auto& p) { p.Vfull = 4.4; },
         {{"Vfull", "Vfull is above Vmax: the charger will stop on over-voltage"},
          {"Vmax", "Vfull is above Vmax: the charger will stop on over-voltage"}}},
        {"Vfull equal to Vmax",
         [](auto& p) { p.Vmax = 4.2; },
         {{"Vfull", "Vfull equals Vmax: the charger will stop on over-voltage"},
          {"Vmax", "Vfull equals Vmax: the charger will stop on over-voltage"}}},
        {"Vact above Vrs",
         [](auto& p) { p.Vact = 3.1; },
         {{"Vact",
           "Vact is above Vrs: the activation charge will have no voltage range of its own"},
          {"Vrs",
           "Vact is above Vrs: the activation charge will have no voltage range of its own"}}},
        {"Vrech equal to Vfull",
         [](auto& p) { p.Vrech = 4.2; },
         {{"Vfull", "Vrech equals Vfull: a completed charge will start again at once"},
          {"Vrech", "Vrech equals Vfull: a completed charge will start again at once"}}},
        {"Vrech below every other voltage is in order", [](auto& p) { p.Vrech = 1.0; }, {}},
        {"Iact equal to Irap",
         [](auto& p) { p.Iact = 0.6; },
         {{"Iact", "Iact equals Irap: the activation charge will not be gentler than the rapid "
                   "charge"},
          {"Irap", "Iact equals Irap: the activation charge will not be gentler than the rapid "
                   "charge"}}},
        {"Irap equal to Imax is in order", [](auto& p) { p.Imax = 0.6; }, {}},
        {"Irap above Imax",
         [](auto& p) { p.Imax = 0.5; },
         {{"Irap", "Irap is above Imax: the charger will stop on over-current"},
          {"Imax", "Irap is above Imax: the charger will stop on over-current"}}},
        {"Iterm above Irap",
         [](auto& p) { p.Iterm = 0.7; },
         {{"Irap", "Iterm is above Irap: the charge will end as soon as the rapid charge starts"},
          {"Iterm",
           "Iterm is above Irap: the charge will end as soon as the rapid charge starts"}}},
        {"negative thresholds in order", [](auto& p) { p.Vact = -1; }, {}},
        {"a NaN stands in no order",
         [](auto& p) { p.Vmax = std::numeric_limits<double>::quiet_NaN(); },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh defaults for each case, so that no change carries over into the next one.
        ChargeParameters parameters = defaultChargeParameters();
        c.change(parameters);
        const Warnings warnings = parameterWarnings(parameters);
        // Guards the indexing below, which would run past the shorter list. A mismatch leaves the
        // whole test, so the cases after it do not run.
        ASSERT_EQ(warnings.size(), c.expected.size());
        for (std::size_t i = 0; i < warnings.size(); ++i) {
            // Parameter and text are compared apart, so a failure shows which of them differs and
            // at which index.
            EXPECT_EQ(warnings[i].parameter, c.expected[i].parameter) << i;
            EXPECT_EQ(warnings[i].text, c.expected[i].text) << i;
        }
    }
}

} // namespace
} // namespace brevant
