/*
 * Turns the sidecar's structs into tuples so that a test can compare two of them with a single
 * equality check. The simple helpers tie references to a struct's members; the larger ones build
 * tuples by value and call the simple ones for nested lists. Those nested lists still refer into
 * the struct they were made from, so it has to outlive the comparison. A member left out of a
 * helper goes uncompared, and doubles must match exactly, so NaN does not even equal itself.
 */
#pragma once
// The sidecar's structs have no comparison of their own: the tests compare
// them field by field through these tuples, which GoogleTest also prints.

#include "chargelog/sidecar.h"

#include <optional>
#include <tuple>
#include <vector>

namespace brevant {

inline auto gapFields(const ChargeGap& g) {
    return std::tie(g.start, g.end, g.reason);
}

inline auto sampleFields(const ResistanceSample& s) {
    return std::tie(s.time, s.current, s.voltage);
}

inline auto stateTotalFields(const ChargeStateTotal& s) {
    return std::tie(s.state, s.seconds, s.chargeAs);
}

inline auto changeFields(const ParameterChange& c) {
    return std::tie(c.testTime, c.name, c.oldValue, c.newValue);
}

inline auto parameterFields(const ChargeParameters& p) {
    return std::tie(p.Iact, p.Iterm, p.Irap, p.Imax, p.Vrs, p.Vfull, p.Vmax, p.Vrech, p.Vact,
                    p.BetaV, p.Rsense, p.GainV, p.Vref, p.GainI, p.BetaI, p.ADCmax);
}

// A list of structs as a list of their tuples.
template <typename T, typename Fields> auto listFields(const std::vector<T>& items, Fields fields) {
    // front() stands inside decltype and is not evaluated, so an empty list is allowed and gives
    // an empty result.
    std::vector<decltype(fields(items.front()))> out;
    for (const T& item : items) {
        out.push_back(fields(item));
    }
    return out;
}

inline auto resistanceFields(const ResistanceCheckpoint& r) {
    return std::make_tuple(listFields(r.before, sampleFields), r.stepTime,
                           listFields(r.after, sampleFields), r.estimate);
}

inline auto constantVoltageFields(const ConstantVoltageCheckpoint& c) {
    // An absent point stays an empty optional, so it differs from a point whose figures are all
    // zero.
    const auto point =
        c.point
            ? std::optional(std::make_tuple(c.point->testTime, c.point->voltage, c.point->chargeAs))
            : std::nullopt;
    return std::make_tuple(c.fullVoltage, c.constantCurrentSeconds, c.constantCurrentChargeAs,
                           point, c.constantVoltageSeconds, c.constantVoltageChargeAs, c.rapidLeft);
}

inline auto totalsAtCompletionFields(const ChargeTotalsAtCompletion& t) {
    return std::make_tuple(t.errorCode, t.seconds, t.chargeAs, t.energyWs,
                           listFields(t.states, stateTotalFields), t.frameErrors,
                           constantVoltageFields(t.constantVoltage));
}

// The decltype below does not evaluate its operand, so naming the tuple's type does not
// dereference an empty atCompletion.
inline auto checkpointFields(const ChargeCheckpoint& c) {
    using AtCompletion = decltype(totalsAtCompletionFields(*c.atCompletion));
    const std::optional<AtCompletion> atCompletion =
        c.atCompletion ? std::optional(totalsAtCompletionFields(*c.atCompletion)) : std::nullopt;
    return std::make_tuple(
        c.rows, c.stepCount, c.state, c.lastTime, c.lastCurrent, c.lastVoltage, c.gapSinceLastRow,
        c.chargeAs, c.energyWs, listFields(c.states, stateTotalFields), c.firstVoltage,
        c.endVoltage, c.maxCurrent, c.maxVoltage, c.minThermistorVoltage, c.maxThermistorVoltage,
        listFields(c.gaps, gapFields), c.reportedErrorCode, resistanceFields(c.resistance),
        atCompletion, constantVoltageFields(c.constantVoltage), c.frameErrors);
}

// Only the gaps are turned into tuples here; the states, the end and the optional figures are
// compared by their own equality operators.
inline auto summaryFields(const ChargeSummary& s) {
    return std::make_tuple(s.rows, s.steps, s.durationSeconds, s.capacityAh, s.capacityMah,
                           s.energyWh, s.startVoltage, s.endVoltage, s.states, s.maxCurrent,
                           s.maxVoltage, s.minThermistorVoltage, s.maxThermistorVoltage,
                           listFields(s.gaps, gapFields), s.end, s.internalResistance,
                           s.constantVoltage, s.frameErrors, s.atCompletion, s.isFinal);
}

} // namespace brevant
