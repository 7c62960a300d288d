/*
 * Follows a cell's charges over time: each one's capacity as a percentage of a reference, and the
 * figures that fall outside the fences drawn from the charges before it. The work runs oldest
 * first, because a charge may be judged only by those before it, while the logbook's lists are
 * walked from their end to get that order. A flagged figure can then be turned into a sentence for
 * the user.
 */
#include "logbook/charge_trend.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace brevant {

namespace {

// The most charges whose median may stand in for a rated capacity.
constexpr std::size_t kReferenceCharges = 5;

fences::ChargeFigures figuresOf(const IndexedCharge& charge) {
    return {.startVoltageV =
                charge.startVoltageV.value_or(std::numeric_limits<double>::quiet_NaN()),
            .capacityMah = charge.capacityMah,
            .energyWh = charge.energyWh,
            .internalResistanceOhm = charge.irOhm,
            .timeInRapidS = charge.rapidS,
            .durationS = charge.completionDurationS};
}

// A positive rated capacity wins. Otherwise it is the median of the first completed charges with a
// finite capacity, so `charges` must be oldest first: 2000, 1900 and 1950 mAh give 1950.
std::optional<double> referenceCapacity(std::span<const IndexedCharge> charges,
                                        std::optional<double> rated) {
    if (rated && *rated > 0) {
        return rated;
    }
    std::vector<double> first;
    for (const IndexedCharge& charge : charges) {
        if (first.size() == kReferenceCharges) {
            break;
        }
        if (charge.completed && charge.capacityMah && std::isfinite(*charge.capacityMah)) {
            first.push_back(*charge.capacityMah);
        }
    }
    if (first.empty()) {
        return std::nullopt;
    }
    std::sort(first.begin(), first.end());
    const double median = fences::quantile(first, 0.5);
    // A median of zero or less gives no reference, which keeps chargeTrend from dividing by zero.
    return median > 0 ? std::optional(median) : std::nullopt;
}

// Decides both whether a charge is judged and whether later ones are judged against it, so an
// unfinished or unreadable charge does not shift the fences.
bool fenced(const IndexedCharge& charge) {
    return charge.completed && !charge.problem;
}

} // namespace

// `charges` must be oldest first and of one cell. Every charge gets an entry, in the same order;
// one without a capacity, or with no reference to be had, has no percentage. With a reference of
// 2000 mAh, 1800 mAh is 90 percent.
std::vector<TrendEntry> chargeTrend(std::span<const IndexedCharge> charges,
                                    std::optional<double> ratedCapacityMah) {
    const std::optional<double> reference = referenceCapacity(charges, ratedCapacityMah);
    std::vector<fences::ChargeFigures> earlier;
    std::vector<TrendEntry> trend;
    trend.reserve(charges.size());
    for (const IndexedCharge& charge : charges) {
        TrendEntry entry{charge, std::nullopt, {}};
        if (reference && charge.capacityMah) {
            entry.capacityPercent = *charge.capacityMah / *reference * 100.0;
        }
        if (fenced(charge)) {
            const fences::ChargeFigures figures = figuresOf(charge);
            // Judged before it joins `earlier`, so that a charge is never compared with itself.
            entry.outliers = fences::figuresOutsideFences(figures, earlier);
            earlier.push_back(figures);
        }
        trend.push_back(std::move(entry));
    }
    return trend;
}

std::vector<TrendEntry> cellTrend(Logbook& logbook, const std::string& cellId) {
    std::vector<IndexedCharge> charges = logbook.charges(ChargeFilter::ofCell(cellId));
    // chargeTrend needs the oldest charge first, the reverse of the order the logbook's list is
    // used in here.
    std::reverse(charges.begin(), charges.end());
    const std::optional<CellInfo> cell = logbook.cell(cellId);
    return chargeTrend(charges, cell ? cell->ratedCapacityMah : std::nullopt);
}

std::string_view figureKey(fences::Figure figure) {
    switch (figure) {
    case fences::Figure::Capacity:
        return "capacity_mAh";
    case fences::Figure::Energy:
        return "energy_Wh";
    case fences::Figure::InternalResistance:
        return "ir_ohm";
    case fences::Figure::TimeInRapid:
        return "rapid_s";
    case fences::Figure::Duration:
        return "duration_s";
    }
    return "";
}

// An internal resistance of 0.052 ohm against fences of 0.040 and 0.047 reads "52 mΩ, above its
// usual 40–47 mΩ". Scales apply only to the text; comparisons use the figures as stored.
std::string flaggedFigureText(const fences::FlaggedFigure& flagged) {
    struct Shown {
        double scale;
        int decimals;
        const char* unit;
        const char* what = "";
    };
    Shown shown{1, 0, " mAh"};
    switch (flagged.figure) {
    case fences::Figure::Capacity:
        break;
    case fences::Figure::Energy:
        shown = {1, 2, " Wh"};
        break;
    case fences::Figure::InternalResistance:
        shown = {1000, 0, " m\u03a9"};
        break;
    case fences::Figure::TimeInRapid:
        shown = {1.0 / 60, 0, " min", " in Rapid"};
        break;
    case fences::Figure::Duration:
        shown = {1.0 / 60, 0, " min"};
        break;
    }
    // Takes `shown` by reference, so raising the decimals below changes what later calls give.
    const auto number = [&](double value) {
        char text[64];
        std::snprintf(text, sizeof text, "%.*f", shown.decimals, value * shown.scale);
        return std::string(text);
    };
    // A small cell's narrow range would read "9–9 mAh": a few more decimals
    // until the three figures differ.
    for (int more = 0; more < 3 && (number(flagged.fence.low) == number(flagged.fence.high) ||
                                    number(flagged.value) == number(flagged.fence.low) ||
                                    number(flagged.value) == number(flagged.fence.high));
         ++more) {
        // A value of 9.4 mAh against 8.9 to 9.2 reads 9, 9 and 9 at first; one more decimal tells
        // all three apart. After three more the loop stops, even if two still look alike.
        ++shown.decimals;
    }
    // Anything not below the low fence is called above, so the figure has to be one that lies
    // outside its fences.
    const bool below = flagged.value < flagged.fence.low;
    return number(flagged.value) + shown.unit + shown.what + (below ? ", below" : ", above") +
           " its usual " + number(flagged.fence.low) + "\u2013" + number(flagged.fence.high) +
           shown.unit;
}

// Gives the outliers of one charge without building the whole trend, by gathering the cell's
// earlier charges that can be fenced.
std::vector<fences::FlaggedFigure> outliersOf(Logbook& logbook, const IndexedCharge& charge) {
    if (!charge.cell || !fenced(charge)) {
        return {};
    }
    std::vector<IndexedCharge> charges = logbook.charges(ChargeFilter::ofCell(charge.cell->id));
    std::vector<fences::ChargeFigures> earlier;
    for (auto it = charges.rbegin(); it != charges.rend(); ++it) {
        // Charges with the same start are ordered by log path. The charge's own row has the same
        // start and log, so it is not among the earlier ones.
        const bool before = it->startUnixS < charge.startUnixS ||
                            (it->startUnixS == charge.startUnixS && it->log < charge.log);
        if (before && fenced(*it)) {
            earlier.push_back(figuresOf(*it));
        }
    }
    return fences::figuresOutsideFences(figuresOf(charge), earlier);
}

} // namespace brevant
