/*
 * Flags the figures of one charge that lie far from those of earlier charges begun at nearly the
 * same voltage. For each finite figure, figuresOutsideFences asks fenceFor for a range. That walks
 * the earlier charges from the back of the span and hands the values it gathers to tukeyFence,
 * which sorts them, takes quartiles with quantile and widens the range to a least width. With too
 * few values there is no fence, and the figure is not flagged.
 */
#include "logbook/fences.h"

#include "common/checked_math.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace brevant::fences {

namespace {

constexpr Figure kFigures[] = {Figure::Capacity, Figure::Energy, Figure::InternalResistance,
                               Figure::TimeInRapid, Figure::Duration};

// Returns a reference into `charge`, so the result must not outlive it.
const std::optional<double>& valueOf(const ChargeFigures& charge, Figure figure) {
    switch (figure) {
    case Figure::Capacity:
        return charge.capacityMah;
    case Figure::Energy:
        return charge.energyWh;
    case Figure::InternalResistance:
        return charge.internalResistanceOhm;
    case Figure::TimeInRapid:
        return charge.timeInRapidS;
    case Figure::Duration:
        return charge.durationS;
    }
    throw std::logic_error("no such figure");
}

// The least half-width of a fence, as a fraction of the median. Zero leaves the width of the two
// time figures to the quartiles alone.
double floorOf(Figure figure) {
    switch (figure) {
    case Figure::Capacity:
    case Figure::Energy:
        return kCapacityAndEnergyFloor;
    case Figure::InternalResistance:
        return kResistanceFloor;
    case Figure::TimeInRapid:
    case Figure::Duration:
        return 0;
    }
    throw std::logic_error("no such figure");
}

// A start voltage read as 3.65 V and one of 3.60 V differ by a hair more or
// less than 0.05 in binary; both are in the band.
constexpr double kBandTolerance = 1e-9;

// If either voltage is not finite the answer is false, so a charge without a usable start voltage
// gets no fences at all.
bool comparable(const ChargeFigures& earlier, const ChargeFigures& charge) {
    return std::isfinite(earlier.startVoltageV) &&
           std::abs(earlier.startVoltageV - charge.startVoltageV) <=
               kStartVoltageBand + kBandTolerance;
}

} // namespace

// Interpolates between the two nearest ranks. For 10, 20, 30, 40 and p = 0.25, h is 0.75 and the
// result 17.5. `sorted` must be ascending and not empty, since size() - 1 would wrap.
double quantile(std::span<const double> sorted, double p) {
    const double h = checked::mul(static_cast<double>(sorted.size() - 1), p);
    const auto below = static_cast<std::size_t>(std::floor(h));
    // No upper neighbour to interpolate with: p is 1, or there is one value.
    if (below + 1 >= sorted.size()) {
        return sorted.back();
    }
    const double step = checked::sub(sorted[below + 1], sorted[below]);
    return checked::add(sorted[below], checked::mul(h - static_cast<double>(below), step));
}

Fence tukeyFence(std::vector<double> values, double floor) {
    std::sort(values.begin(), values.end());
    const double q1 = quantile(values, 0.25);
    const double median = quantile(values, 0.5);
    const double q3 = quantile(values, 0.75);
    const double reach = checked::mul(1.5, checked::sub(q3, q1));
    // Keeps near-identical values from giving a fence of no width: four values of 100 with a floor
    // of 0.05 give 95 to 105, where the quartiles alone give 100 to 100.
    const double least = checked::mul(floor, std::abs(median));
    return {std::min(checked::sub(q1, reach), checked::sub(median, least)),
            std::max(checked::add(q3, reach), checked::add(median, least))};
}

std::optional<Fence> fenceFor(Figure figure, const ChargeFigures& charge,
                              std::span<const ChargeFigures> earlierCompleted) {
    // The last kComparedCharges comparable charges, whether or not they
    // gave this figure: the same charges for every figure.
    std::vector<double> values;
    std::size_t compared = 0;
    for (auto it = earlierCompleted.rbegin();
         it != earlierCompleted.rend() && compared < kComparedCharges; ++it) {
        if (!comparable(*it, charge)) {
            continue;
        }
        ++compared;
        if (const std::optional<double>& value = valueOf(*it, figure);
            value && std::isfinite(*value)) {
            values.push_back(*value);
        }
    }
    // Counts the values found, not the charges compared, so one figure can lack a fence while
    // another has one.
    if (values.size() < kFewestComparedCharges) {
        return std::nullopt;
    }
    return tukeyFence(std::move(values), floorOf(figure));
}

std::vector<FlaggedFigure> figuresOutsideFences(const ChargeFigures& charge,
                                                std::span<const ChargeFigures> earlierCompleted) {
    std::vector<FlaggedFigure> flagged;
    for (const Figure figure : kFigures) {
        const std::optional<double>& value = valueOf(charge, figure);
        if (!value || !std::isfinite(*value)) {
            continue;
        }
        if (const std::optional<Fence> fence = fenceFor(figure, charge, earlierCompleted);
            fence && fence->outside(*value)) {
            flagged.push_back({figure, *value, *fence});
        }
    }
    return flagged;
}

} // namespace brevant::fences
