#include "resistance_step.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace brevant::internal_resistance {
namespace {

// A row after a gap is a frame like any other: it begins a new side.
std::optional<ResistanceSample> sampleOf(const StepRow& row) {
    if (!std::isfinite(row.time) || !row.current || !row.voltage) {
        return std::nullopt;
    }
    return ResistanceSample{row.time, *row.current, *row.voltage};
}

bool withinWindow(double earlier, double later) {
    const double distance = later - earlier;
    return distance >= 0 && distance <= kWindowSeconds;
}

// A side's median: of one frame, its reading; of two, their mean; of three,
// the middle one, so a single frame caught mid-transient does not move it.
double median(const std::vector<ResistanceSample>& side, double ResistanceSample::*reading) {
    std::vector<double> values;
    for (const ResistanceSample& sample : side) {
        values.push_back(sample.*reading);
    }
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    if (values.size() % 2 == 1) {
        return values[middle];
    }
    return (values[middle - 1] + values[middle]) / 2;
}

std::optional<InternalResistanceEstimate> estimateOf(const ResistanceCheckpoint& checkpoint) {
    if (!checkpoint.stepTime || checkpoint.before.empty() || checkpoint.after.empty()) {
        return std::nullopt;
    }
    InternalResistanceEstimate estimate;
    estimate.stepTime = *checkpoint.stepTime;
    estimate.currentBefore = median(checkpoint.before, &ResistanceSample::current);
    estimate.currentAfter = median(checkpoint.after, &ResistanceSample::current);
    estimate.voltageBefore = median(checkpoint.before, &ResistanceSample::voltage);
    estimate.voltageAfter = median(checkpoint.after, &ResistanceSample::voltage);
    estimate.framesBefore = static_cast<std::int32_t>(checkpoint.before.size());
    estimate.framesAfter = static_cast<std::int32_t>(checkpoint.after.size());
    const double currentStep = estimate.currentAfter - estimate.currentBefore;
    if (!(std::fabs(currentStep) >= kMinimumCurrentStep)) {
        return std::nullopt;
    }
    estimate.resistance = (estimate.voltageAfter - estimate.voltageBefore) / currentStep;
    if (!std::isfinite(estimate.resistance)) {
        return std::nullopt;
    }
    return estimate;
}

void closeStep(ResistanceCheckpoint& checkpoint) {
    checkpoint.estimate = estimateOf(checkpoint);
    checkpoint.stepTime.reset();
    checkpoint.before.clear();
    checkpoint.after.clear();
}

// The frames of the Activation stretch that lie close enough to the step;
// without one, there is no side before it and the step is let go.
void beginStep(ResistanceCheckpoint& checkpoint, double stepTime) {
    std::erase_if(checkpoint.before, [&](const ResistanceSample& sample) {
        return !withinWindow(sample.time, stepTime);
    });
    if (checkpoint.before.empty()) {
        return;
    }
    checkpoint.stepTime = stepTime;
    checkpoint.after.clear();
}

bool continuesSideAfter(const ResistanceCheckpoint& checkpoint, const StepRow& row) {
    return !row.afterBreak && row.stateAfter == kRapidState &&
           withinWindow(*checkpoint.stepTime, row.time);
}

void keepLastFrames(std::vector<ResistanceSample>& side) {
    if (side.size() > kSideFrames) {
        side.erase(side.begin(), side.end() - static_cast<std::ptrdiff_t>(kSideFrames));
    }
}

} // namespace

void takeRow(ResistanceCheckpoint& checkpoint, const StepRow& row) {
    if (checkpoint.estimate) {
        return;
    }
    if (checkpoint.stepTime) {
        if (continuesSideAfter(checkpoint, row)) {
            if (auto sample = sampleOf(row)) {
                checkpoint.after.push_back(*sample);
            }
            if (checkpoint.after.size() >= kSideFrames) {
                closeStep(checkpoint);
            }
            return;
        }
        // This row is past the side after the step; it may still begin the
        // next Activation stretch.
        closeStep(checkpoint);
        if (checkpoint.estimate) {
            return;
        }
    }
    if (row.afterBreak) {
        checkpoint.before.clear();
    }
    // The step frame itself is on neither side: its readings may have been
    // taken while the current was still changing.
    if (row.stateBefore == kActivationState && row.decodedState == kRapidState) {
        beginStep(checkpoint, row.time);
        return;
    }
    if (row.stateAfter != kActivationState) {
        checkpoint.before.clear();
        return;
    }
    if (auto sample = sampleOf(row)) {
        checkpoint.before.push_back(*sample);
        keepLastFrames(checkpoint.before);
    }
}

std::optional<InternalResistanceEstimate> estimateSoFar(const ResistanceCheckpoint& checkpoint) {
    if (checkpoint.estimate) {
        return checkpoint.estimate;
    }
    return estimateOf(checkpoint);
}

} // namespace brevant::internal_resistance
