#pragma once
// A cell's history: its charges oldest first, each with its capacity as a
// share of what the cell should take and the figures that lie outside the
// fences of the cell's earlier charges (fences.h).
//
// The share is of the rated capacity when the cell's description gives one,
// else of the median of the cell's first five completed charges (of those
// there are, while fewer): a new cell is its own reference.
//
// Only completed charges are fenced and fence others: a charge cut short or
// ended by an error is told by its end already, and would widen the fences.

#include "logbook/fences.h"
#include "logbook/logbook.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace brevant {

struct TrendEntry {
    IndexedCharge charge;
    std::optional<double> capacityPercent;
    std::vector<fences::FlaggedFigure> outliers;
};

// The trend of `charges` (one cell's, oldest first) of a cell rated
// `ratedCapacityMah` (none when not told).
std::vector<TrendEntry> chargeTrend(std::span<const IndexedCharge> charges,
                                    std::optional<double> ratedCapacityMah);

// The cell's trend as the logbook has it.
std::vector<TrendEntry> cellTrend(Logbook& logbook, const std::string& cellId);

// The charge's key for a figure, as the logbook's JSON names it:
// "capacity_mAh", "energy_Wh", "ir_ohm", "rapid_s", "duration_s".
std::string_view figureKey(fences::Figure figure);

// A flagged figure for people, with its unit and its fence: "1870 mAh,
// below its usual 1990–2050 mAh", "62 mΩ, above its usual 48–53 mΩ",
// "95 min in Rapid, above its usual 58–61 min".
std::string flaggedFigureText(const fences::FlaggedFigure& flagged);

// The flags of `charge` against the cell's charges before it in `logbook`
// (a charge just ended, for its event line and the lab's feed).
std::vector<fences::FlaggedFigure> outliersOf(Logbook& logbook, const IndexedCharge& charge);

} // namespace brevant
