/*
 * Adds up a charge's rows one at a time into charge, energy, time per state and extreme readings,
 * and turns them into a summary on request. The running figures sit in state_, the checkpoint that
 * resume() takes over. Rows must come in the order of the charge, since addRow() integrates each
 * timed row against the readings kept from the one before, then moves state and readings forward
 * and writes the totals back into the row. addGap() breaks that chain, so nothing is integrated
 * across a gap.
 */
#include "charger/charge_summary.h"
#include "constant_voltage_point.h"
#include "resistance_step.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace brevant {
namespace {

constexpr double kSecondsPerHour = 3600.0;

// An infinite or NaN reading counts as a missing one, so it cannot reach a sum, an extreme or the
// start and end voltages.
std::optional<double> finiteOnly(const std::optional<double>& value) {
    if (value && std::isfinite(*value)) {
        return value;
    }
    return std::nullopt;
}

void keepExtreme(std::optional<double>& kept, const std::optional<double>& value,
                 const std::function<bool(double, double)>& beats) {
    if (value && (!kept || beats(*value, *kept))) {
        kept = value;
    }
}

// A sum that overflows keeps its former value: only a log with absurd
// values gets there, and a total of infinity would poison every row after.
void addFinite(double& total, double increment) {
    const double sum = total + increment;
    if (std::isfinite(sum)) {
        total = sum;
    }
}

std::vector<ChargeStateSummary> stateSummaries(const std::vector<ChargeStateTotal>& totals) {
    std::vector<ChargeStateSummary> states;
    for (const ChargeStateTotal& total : totals) {
        states.push_back({total.state, total.seconds, total.chargeAs / kSecondsPerHour});
    }
    return states;
}

// One stored code tells both ends apart, because chargerReportedEnd() gives a charger error only
// for a code other than 0.
ChargeEnd reportedEndOf(std::int32_t errorCode) {
    return errorCode == 0 ? ChargeEnd{ChargeEndKind::Completed, 0}
                          : ChargeEnd{ChargeEndKind::ChargerError, errorCode};
}

} // namespace

ChargeAccumulator ChargeAccumulator::resume(const Checkpoint& checkpoint) {
    ChargeAccumulator accumulator;
    accumulator.state_ = checkpoint;
    return accumulator;
}

// Relies on the list being sorted by state and keeps it so, inserting a zeroed entry where one is
// lacking. The reference is good only until the next insertion, which may move the entries.
ChargeStateTotal& ChargeAccumulator::stateTotal(std::int32_t state) {
    auto& states = state_.states;
    auto at = std::find_if(states.begin(), states.end(),
                           [&](const ChargeStateTotal& total) { return total.state >= state; });
    if (at == states.end() || at->state != state) {
        at = states.insert(at, ChargeStateTotal{state, 0, 0});
    }
    return *at;
}

// Trapezoid rule over the last timed row and this one: 1 A then 3 A over 2 s adds (1 + 3) / 2 × 2
// = 4 As. Time counts towards the state even when a reading is missing; charge needs both
// currents, and energy both voltages as well.
void ChargeAccumulator::integratePair(double seconds, const std::optional<double>& current,
                                      const std::optional<double>& voltage) {
    const std::optional<std::int32_t> earlierState = state_.state;
    // Without an earlier state the pair still counts in the overall totals. The pointer holds
    // because nothing is inserted into the list before its last use.
    ChargeStateTotal* total = earlierState ? &stateTotal(*earlierState) : nullptr;
    if (total) {
        addFinite(total->seconds, seconds);
    }
    double pairCharge = 0;
    if (state_.lastCurrent && current) {
        const double charge = (*state_.lastCurrent + *current) / 2 * seconds;
        if (std::isfinite(charge)) {
            pairCharge = charge;
            addFinite(state_.chargeAs, charge);
            if (total) {
                addFinite(total->chargeAs, charge);
            }
        }
        if (state_.lastVoltage && voltage) {
            // Averages the power at both ends, not voltage and current apart: 4 V × 1 A and 4.2 V
            // × 2 A over 10 s give (4 + 8.4) / 2 × 10 = 62 Ws.
            const double energy =
                (*state_.lastVoltage * *state_.lastCurrent + *voltage * *current) / 2 * seconds;
            if (std::isfinite(energy)) {
                addFinite(state_.energyWs, energy);
            }
        }
    }
    constant_voltage::takePair(state_.constantVoltage, earlierState, seconds, pairCharge);
}

void ChargeAccumulator::addRow(ChargeRow& row) {
    const std::optional<double> current = finiteOnly(row.current);
    const std::optional<double> voltage = finiteOnly(row.voltage);
    const std::optional<double> thermistor = finiteOnly(row.thermistorVoltage);
    const bool timed = std::isfinite(row.testTime);
    // A row without a finite time cannot be paired, and it sets the gap flag below, so the row
    // after it is not paired either.
    const bool afterBreak = !timed || state_.gapSinceLastRow;
    const std::optional<std::int32_t> stateBefore = state_.state;

    // The pair this row ends belongs to the state before it.
    if (timed && state_.rows > 0 && !afterBreak) {
        const double seconds = row.testTime - state_.lastTime;
        if (seconds >= 0) {
            integratePair(seconds, current, voltage);
        }
    }

    // A row without a state leaves the former one in force, which goes on collecting time. A
    // change counts as a step only when a former state is known.
    if (row.state) {
        if (stateBefore && *row.state != *stateBefore) {
            ++state_.stepCount;
            stateSince_.reset();
        }
        // When the row that changes the state has no finite time, the next timed row that carries
        // a state sets the start instead.
        if (!stateSince_ && timed) {
            stateSince_ = row.testTime;
        }
        state_.state = row.state;
        // Called for its insertion alone: the state gets an entry, at 0 s, even if no pair is ever
        // integrated for it.
        stateTotal(*row.state);
    }
    internal_resistance::takeRow(state_.resistance, {row.testTime, current, voltage, row.state,
                                                     stateBefore, state_.state, afterBreak});
    constant_voltage::takeRow(state_.constantVoltage, state_.state, row.testTime, voltage,
                              state_.chargeAs);

    // Replaced only now, after the pair has used the former readings. A missing current is stored
    // as missing, so the next pair adds no charge either.
    if (timed) {
        state_.lastTime = row.testTime;
        state_.lastCurrent = current;
        state_.lastVoltage = voltage;
    }
    state_.gapSinceLastRow = !timed;
    ++state_.rows;

    if (voltage) {
        if (!state_.firstVoltage) {
            state_.firstVoltage = voltage;
        }
        state_.endVoltage = voltage;
    }
    keepExtreme(state_.maxCurrent, current, std::greater<>());
    keepExtreme(state_.maxVoltage, voltage, std::greater<>());
    keepExtreme(state_.minThermistorVoltage, thermistor, std::less<>());
    keepExtreme(state_.maxThermistorVoltage, thermistor, std::greater<>());
    // Must follow the updates above: the totals kept at completion take the time and the sums with
    // this row included.
    if (auto reported = chargerReportedEnd(row)) {
        const std::optional<std::int32_t> reportedBefore = state_.reportedErrorCode;
        state_.reportedErrorCode = reported->errorCode;
        keepTotalsAtCompletion(reportedBefore, reported->errorCode);
    }

    row.stepCount = state_.stepCount;
    row.chargingCapacity = state_.chargeAs / kSecondsPerHour;
    row.chargingEnergy = state_.energyWs / kSecondsPerHour;
}

// Takes the totals at the first report and replaces them at most once, when a completion follows
// an error. Reports 3, 5, 0, 4 keep the totals of 3, then those of 0, while reportedErrorCode
// moves on to 4.
void ChargeAccumulator::keepTotalsAtCompletion(const std::optional<std::int32_t>& reportedBefore,
                                               std::int32_t errorCode) {
    std::optional<ChargeTotalsAtCompletion>& kept = state_.atCompletion;
    // A checkpoint of an older program may hold a report without the totals
    // at it: the totals now would pass for them, so none are taken.
    const bool firstReport = !reportedBefore && !kept;
    // The charger recovered from its error and completed after all.
    const bool completedAfterError = errorCode == 0 && kept && kept->errorCode != 0;
    if (firstReport || completedAfterError) {
        kept = ChargeTotalsAtCompletion{
            errorCode,     state_.lastTime,    state_.chargeAs,       state_.energyWs,
            state_.states, state_.frameErrors, state_.constantVoltage};
    }
}

void ChargeAccumulator::addGap(const ChargeGap& gap) {
    state_.gaps.push_back(gap);
    state_.gapSinceLastRow = true;
}

void ChargeAccumulator::setFullVoltage(double fullVoltage) {
    state_.constantVoltage.fullVoltage =
        std::isfinite(fullVoltage) ? std::optional(fullVoltage) : std::nullopt;
}

void ChargeAccumulator::addFrameError() {
    // An empty count stays empty instead of starting at 1, and a full one stops at the maximum
    // instead of overflowing.
    if (state_.frameErrors && *state_.frameErrors < std::numeric_limits<std::int64_t>::max()) {
        ++*state_.frameErrors;
    }
}

std::optional<ChargeEnd> ChargeAccumulator::reportedEnd() const {
    if (!state_.reportedErrorCode) {
        return std::nullopt;
    }
    return reportedEndOf(*state_.reportedErrorCode);
}

ChargeSummary ChargeAccumulator::summary(ChargeStop otherwise) const {
    ChargeSummary summary;
    summary.rows = state_.rows;
    summary.steps = state_.rows > 0 ? state_.stepCount : 0;
    summary.durationSeconds = state_.rows > 0 ? state_.lastTime : 0;
    summary.capacityAh = state_.chargeAs / kSecondsPerHour;
    // Ampere-seconds over 3.6: 7200 As give 2000 mAh, beside 2 Ah above.
    summary.capacityMah = state_.chargeAs / (kSecondsPerHour / 1000);
    summary.energyWh = state_.energyWs / kSecondsPerHour;
    summary.startVoltage = state_.firstVoltage;
    summary.endVoltage = state_.endVoltage;
    summary.states = stateSummaries(state_.states);
    summary.maxCurrent = state_.maxCurrent;
    summary.maxVoltage = state_.maxVoltage;
    summary.minThermistorVoltage = state_.minThermistorVoltage;
    summary.maxThermistorVoltage = state_.maxThermistorVoltage;
    summary.gaps = state_.gaps;
    summary.end = chargeEnd(reportedEnd(), otherwise);
    summary.internalResistance = internal_resistance::estimateSoFar(state_.resistance);
    summary.constantVoltage = constant_voltage::pointOf(state_.constantVoltage);
    summary.frameErrors = state_.frameErrors;
    if (const auto& totals = state_.atCompletion) {
        summary.atCompletion =
            ChargeFiguresAtCompletion{reportedEndOf(totals->errorCode),
                                      totals->seconds,
                                      totals->chargeAs / kSecondsPerHour,
                                      totals->chargeAs / (kSecondsPerHour / 1000),
                                      totals->energyWs / kSecondsPerHour,
                                      stateSummaries(totals->states),
                                      totals->frameErrors,
                                      constant_voltage::pointOf(totals->constantVoltage)};
    }
    return summary;
}

} // namespace brevant
