#pragma once
// Tukey's fences over a cell's own history: a charge's figure is flagged
// when it lies outside [Q1 - 1.5 IQR, Q3 + 1.5 IQR] of the same figure in
// the cell's earlier charges that are comparable with it.
//
// Comparable: completed, and started within kStartVoltageBand of this
// charge's start voltage (a cell charged from half full takes half the
// charge). Of those, only the last kComparedCharges count, so that the
// fences follow the cell as it ages. A figure has a fence only when at
// least kFewestComparedCharges of those charges gave it (a charge may have
// no resistance measured); else it is not flagged.
//
// Quartiles are computed by linear interpolation between the sorted values
// (Hyndman and Fan's type 7, as in R's quantile() and NumPy's default): the
// p-quantile of n values x[0] <= ... <= x[n-1] is x[h] + (h - floor h)
// (x[floor h + 1] - x[floor h]) at h = (n - 1) p.
//
// A fence is never narrower than a share of the median on either side
// (kCapacityAndEnergyFloor, kResistanceFloor): charges that all gave the same
// figure would otherwise have IQR 0 and flag every difference of a reading.

#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace brevant::fences {

inline constexpr double kStartVoltageBand = 0.05; // V, on either side
inline constexpr std::size_t kComparedCharges = 10;
inline constexpr std::size_t kFewestComparedCharges = 5;
inline constexpr double kCapacityAndEnergyFloor = 0.02; // of the median
inline constexpr double kResistanceFloor = 0.10;        // of the median

enum class Figure { Capacity, Energy, InternalResistance, TimeInRapid, Duration };

// What the fences look at of one charge. A figure the charge did not give
// (no resistance measured, say) is empty.
struct ChargeFigures {
    double startVoltageV = 0;
    std::optional<double> capacityMah;
    std::optional<double> energyWh;
    std::optional<double> internalResistanceOhm;
    std::optional<double> timeInRapidS;
    std::optional<double> durationS;
};

struct Fence {
    double low = 0;
    double high = 0;
    bool outside(double value) const { return value < low || value > high; }
};

struct FlaggedFigure {
    Figure figure;
    double value;
    Fence fence;
};

// The p-quantile (0 <= p <= 1) of `sorted` (ascending, not empty), type 7.
double quantile(std::span<const double> sorted, double p);

// The fence of `values` (any order, at least one), never narrower than
// `floor` times the median's size on either side of the median.
Fence tukeyFence(std::vector<double> values, double floor);

// The fence of each figure for `charge` from `earlierCompleted` (the cell's
// completed charges before it, oldest first); empty where there are too few
// comparable charges.
std::optional<Fence> fenceFor(Figure figure, const ChargeFigures& charge,
                              std::span<const ChargeFigures> earlierCompleted);

// The figures of `charge` outside their fences, in the order of Figure.
std::vector<FlaggedFigure> figuresOutsideFences(const ChargeFigures& charge,
                                                std::span<const ChargeFigures> earlierCompleted);

} // namespace brevant::fences
