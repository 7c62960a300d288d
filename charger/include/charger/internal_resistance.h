#pragma once
// The battery's internal resistance, estimated where the charger steps its
// current up from Activation to Rapid: ΔVb ÷ ΔI between the median readings
// just before and just after the step. docs/internal_resistance.md explains
// the choices and their limits.

#include <cstdint>
#include <optional>
#include <vector>

namespace brevant {

namespace internal_resistance {
// Frames taken on each side of the step, at most.
inline constexpr std::size_t kSideFrames = 3;
// How far from the step (s of test time) a frame may lie to be taken.
inline constexpr double kWindowSeconds = 5.0;
// The smallest current step (A, either way) that gives an estimate.
inline constexpr double kMinimumCurrentStep = 0.1;
// The charger states the step goes from and to.
inline constexpr std::int32_t kActivationState = 1;
inline constexpr std::int32_t kRapidState = 2;
} // namespace internal_resistance

struct InternalResistanceEstimate {
    double resistance = 0; // Ω, (voltageAfter − voltageBefore) ÷ (currentAfter − currentBefore)
    double stepTime = 0;   // s, test time of the first Rapid frame
    double currentBefore = 0; // A, medians of each side
    double currentAfter = 0;
    double voltageBefore = 0; // V
    double voltageAfter = 0;
    std::int32_t framesBefore = 0; // frames each median was taken from, 1 to 3
    std::int32_t framesAfter = 0;
    bool operator==(const InternalResistanceEstimate&) const = default;
};

// One frame's readings, as kept for a side of the step.
struct ResistanceSample {
    double time = 0; // s, test time
    double current = 0;
    double voltage = 0;
};

// Where the estimate stands, as a charge's checkpoint keeps it.
struct ResistanceCheckpoint {
    // The last frames of the Activation stretch going on (none from before a
    // gap); while `stepTime` is set, the side before that step.
    std::vector<ResistanceSample> before;
    // Set from the step frame until the side after it is complete.
    std::optional<double> stepTime;
    std::vector<ResistanceSample> after;
    // The first step that gave an estimate; later steps are not looked at.
    std::optional<InternalResistanceEstimate> estimate;
};

} // namespace brevant
