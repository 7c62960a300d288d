#pragma once
// Follows a charge row by row for the internal-resistance estimate. All its
// state lives in the ResistanceCheckpoint, so it resumes from one exactly.

#include "charger/internal_resistance.h"

#include <cstdint>
#include <optional>

namespace brevant::internal_resistance {

// What the accumulator knows of one row.
struct StepRow {
    double time = 0;
    std::optional<double> current; // finite values only
    std::optional<double> voltage;
    std::optional<std::int32_t> decodedState; // the row's own
    std::optional<std::int32_t> stateBefore;  // the charge's state before the row
    std::optional<std::int32_t> stateAfter;   // and with it
    bool afterBreak = false;                  // a gap, or the row's time is unusable
};

void takeRow(ResistanceCheckpoint& checkpoint, const StepRow& row);

// The estimate so far: the one found, or the one a step still collecting
// frames would give with those it has.
std::optional<InternalResistanceEstimate> estimateSoFar(const ResistanceCheckpoint& checkpoint);

} // namespace brevant::internal_resistance
