#pragma once
// Everything a charge's accumulator knows, as plain numbers, so that the
// summary of a log cut short can be finished from its last checkpoint and
// the rows written after it. The charge log writes it beside the rows.

#include "charger/charge_row.h"
#include "charger/internal_resistance.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace brevant {

// Totals of one charger state. Charge in A·s (coulombs): the Ah of the
// summary are computed once at the end rather than rounded at every row.
struct ChargeStateTotal {
    std::int32_t state = 0;
    double seconds = 0;
    double chargeAs = 0;
};

// Where constant current turns into constant voltage within Rapid: the
// first row in Rapid whose Vb is within kConstantVoltageMargin of Vfull.
// The constant-current part is the time and charge of Rapid before that row;
// the constant-voltage part, that of Rapid from the row until the charger
// first leaves Rapid after it (a top-up that enters Rapid again later adds
// to neither). Like the state totals, both leave out the time of gaps.
struct ConstantVoltageCheckpoint {
    struct Point {
        double testTime = 0;
        double voltage = 0;
        double chargeAs = 0; // the charge's, at the row
    };
    // Vfull in force; none while the accumulator was not told it (a log
    // without its parameters, or an older program's checkpoint): no point
    // is looked for then.
    std::optional<double> fullVoltage;
    double constantCurrentSeconds = 0;
    double constantCurrentChargeAs = 0;
    std::optional<Point> point;
    double constantVoltageSeconds = 0;
    double constantVoltageChargeAs = 0;
    bool rapidLeft = false; // after the point: the constant-voltage part is whole
};

// The totals as they stood at the row with which the charger first reported
// "Charge completed"; or, while it has not completed, at the first error it
// reported. Top-up charges after completion add to the charge's totals, not
// to these.
struct ChargeTotalsAtCompletion {
    std::int32_t errorCode = 0; // 0: completed; else the charger's error
    double seconds = 0;         // the test time then: the duration so far
    double chargeAs = 0;
    double energyWs = 0;
    std::vector<ChargeStateTotal> states;
    // None in the checkpoints of older programs, which did not count them.
    std::optional<std::int64_t> frameErrors;
    ConstantVoltageCheckpoint constantVoltage;
};

struct ChargeCheckpoint {
    std::int64_t rows = 0;
    std::int64_t stepCount = 1;
    // The last state a row decoded, kept over rows without one and gaps.
    std::optional<std::int32_t> state;

    // The last row taken with a finite test time, for the pair it begins.
    double lastTime = 0;
    std::optional<double> lastCurrent;
    std::optional<double> lastVoltage;
    // A gap (or a row without a usable time) since that row: the next pair
    // is not integrated.
    bool gapSinceLastRow = false;

    double chargeAs = 0;                  // ∫I dt, A·s
    double energyWs = 0;                  // ∫Vb·I dt, W·s
    std::vector<ChargeStateTotal> states; // ascending state codes

    std::optional<double> firstVoltage;
    std::optional<double> endVoltage;
    std::optional<double> maxCurrent;
    std::optional<double> maxVoltage;
    std::optional<double> minThermistorVoltage;
    std::optional<double> maxThermistorVoltage;

    std::vector<ChargeGap> gaps;
    // The charger's latest word on the end: 0 for "Charge completed", else
    // the error code it reported; empty while it said neither.
    std::optional<std::int32_t> reportedErrorCode;
    std::optional<ChargeTotalsAtCompletion> atCompletion;

    ResistanceCheckpoint resistance;
    ConstantVoltageCheckpoint constantVoltage;
    // StatusFrames of the charge whose recorder steps failed. None when
    // resumed from an older program's checkpoint, which did not count them.
    std::optional<std::int64_t> frameErrors = 0;
};

} // namespace brevant
