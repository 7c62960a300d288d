#pragma once
// What a cell's trend chart draws of one figure: a point per charge that
// gave it, against the charge's start, flagged where the fences flag it and
// hollow where the charge did not complete. No widgets: tests read these.

#include "logbook/charge_trend.h"

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace brevant {

enum class TrendFigure { Capacity, Energy, InternalResistance, TimeInRapid, Duration };

struct TrendPoint {
    double startUnixS = 0;
    double value = 0; // in the series' unit
    bool flagged = false;
    bool completed = false; // drawn hollow when not
    std::filesystem::path log;
    std::string toolTip; // names the charge and its figure
};

struct TrendSeries {
    TrendFigure figure = TrendFigure::Capacity;
    std::string axisTitle;          // "Capacity, mAh"
    std::vector<TrendPoint> points; // oldest first
    // The capacity in percent of what the cell should take, per mAh: the
    // rated capacity's share, else that of the cell's first charges. None
    // for the other figures, and when no reference is known.
    std::optional<double> percentPerUnit;
};

// `decimalSeparator` is the user's, for the tool tips.
TrendSeries trendSeries(std::span<const TrendEntry> trend, TrendFigure figure,
                        const std::string& decimalSeparator);

// "Capacity", "Energy", "Internal resistance", "Time in Rapid", "Duration".
std::string trendFigureName(TrendFigure figure);

} // namespace brevant
