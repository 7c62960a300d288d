/*
 * Turns the entries of a trend into a series to plot for one figure, with the value, flag and tool
 * tip of each point. trendSeries drives it and asks one small switch after another for what
 * depends on the figure; a new TrendFigure needs a case in each of them. The raw value stays in
 * its own unit for the tool tip, and the plotted value alone is scaled. An entry without the
 * figure gives no point, so an index into the points is not an index into the trend.
 */
#include "gui/trend_points.h"

#include "common/checked_math.h"
#include "common/errors.h"
#include "common/numeric_text.h"
#include "gui/status_line.h"

#include <algorithm>

namespace brevant {
namespace {

// The two enums are matched case by case rather than cast, so their orders may differ.
fences::Figure fencedFigureOf(TrendFigure figure) {
    switch (figure) {
    case TrendFigure::Capacity:
        return fences::Figure::Capacity;
    case TrendFigure::Energy:
        return fences::Figure::Energy;
    case TrendFigure::InternalResistance:
        return fences::Figure::InternalResistance;
    case TrendFigure::TimeInRapid:
        return fences::Figure::TimeInRapid;
    case TrendFigure::Duration:
        return fences::Figure::Duration;
    }
    return fences::Figure::Capacity;
}

// The figure as the fences see it, in its own unit: the duration to the
// first completion, which a top-up left running does not stretch, else to
// the end of a charge that never completed.
std::optional<double> rawValueOf(const IndexedCharge& charge, TrendFigure figure) {
    switch (figure) {
    case TrendFigure::Capacity:
        return charge.capacityMah;
    case TrendFigure::Energy:
        return charge.energyWh;
    case TrendFigure::InternalResistance:
        return charge.irOhm;
    case TrendFigure::TimeInRapid:
        return charge.rapidS;
    case TrendFigure::Duration:
        // A charge completed after 5400 s but left on until 9000 s counts as 5400; without a
        // completion the 9000 would stand.
        return charge.completionDurationS ? charge.completionDurationS : charge.durationS;
    }
    return std::nullopt;
}

// From the figure's unit to the chart's: mΩ and minutes read better.
double chartScale(TrendFigure figure) {
    // 0.045 ohm is plotted as 45, and 5400 s as 90. The factors must agree with the units named in
    // axisTitleOf.
    switch (figure) {
    case TrendFigure::InternalResistance:
        return 1000;
    case TrendFigure::TimeInRapid:
    case TrendFigure::Duration:
        return 1.0 / 60;
    case TrendFigure::Capacity:
    case TrendFigure::Energy:
        break;
    }
    return 1;
}

std::string axisTitleOf(TrendFigure figure) {
    switch (figure) {
    case TrendFigure::Capacity:
        return "Capacity, mAh";
    case TrendFigure::Energy:
        return "Energy, Wh";
    case TrendFigure::InternalResistance:
        return "IR, m\u03a9";
    case TrendFigure::TimeInRapid:
        return "Time in Rapid, min";
    case TrendFigure::Duration:
        return "Duration, min";
    }
    return {};
}

// Takes the raw value, not the plotted one, so resistance is multiplied here as well. Times read
// as hours, minutes and seconds although their axis counts minutes: 5400 gives 1:30:00 beside a
// point at 90.
std::string valueText(TrendFigure figure, double raw, const std::string& separator) {
    switch (figure) {
    case TrendFigure::Capacity:
        return formatNumericText(raw, 1, separator) + " mAh";
    case TrendFigure::Energy:
        return formatNumericText(raw, 2, separator) + " Wh";
    case TrendFigure::InternalResistance:
        return formatNumericText(raw * 1000, 1, separator) + " m\u03a9";
    case TrendFigure::TimeInRapid:
    case TrendFigure::Duration:
        return durationText(raw);
    }
    return {};
}

std::string toolTipOf(const TrendEntry& entry, TrendFigure figure, double raw,
                      const fences::FlaggedFigure* flag, const std::string& separator) {
    const IndexedCharge& charge = entry.charge;
    std::string start = charge.startTime;
    // A start shaped like YYYY-MM-DDThh:mm:ss is 19 characters long with its T at index 10. What
    // follows the seconds is cut and the T becomes a blank; a text of another shape is shown
    // whole.
    if (start.size() >= 19 && start[10] == 'T') {
        start = start.substr(0, 19);
        start[10] = ' ';
    }
    std::string tip = "Charge of " + start + (charge.port.empty() ? "" : " on " + charge.port) +
                      "\n" + trendFigureName(figure) + " " + valueText(figure, raw, separator);
    if (figure == TrendFigure::Capacity && entry.capacityPercent) {
        tip += " (" + formatNumericText(*entry.capacityPercent, 1, separator) + " %)";
    }
    if (flag != nullptr) {
        tip += "\nFlagged: " + flaggedFigureText(*flag);
    }
    // For a charge with a problem, the problem takes the place of the way it ended.
    tip += "\n" + (charge.problem ? "unreadable: " + *charge.problem : charge.endText);
    return tip + "\n" + charge.log.string();
}

} // namespace

std::string trendFigureName(TrendFigure figure) {
    switch (figure) {
    case TrendFigure::Capacity:
        return "Capacity";
    case TrendFigure::Energy:
        return "Energy";
    case TrendFigure::InternalResistance:
        return "Internal resistance";
    case TrendFigure::TimeInRapid:
        return "Time in Rapid";
    case TrendFigure::Duration:
        return "Duration";
    }
    return {};
}

TrendSeries trendSeries(std::span<const TrendEntry> trend, TrendFigure figure,
                        const std::string& decimalSeparator) {
    TrendSeries series;
    series.figure = figure;
    series.axisTitle = axisTitleOf(figure);
    const fences::Figure fenced = fencedFigureOf(figure);
    const double scale = chartScale(figure);
    for (const TrendEntry& entry : trend) {
        const std::optional<double> raw = rawValueOf(entry.charge, figure);
        if (!raw) {
            continue;
        }
        // Looks for a flag on the figure being plotted; a charge flagged for another figure stays
        // plain here. The pointer made from it leads into the entry's own list, and it is used
        // within this pass of the loop and not kept.
        const auto flag = std::find_if(entry.outliers.begin(), entry.outliers.end(),
                                       [&](const auto& f) { return f.figure == fenced; });
        const fences::FlaggedFigure* flagged = flag == entry.outliers.end() ? nullptr : &*flag;
        series.points.push_back(
            {.startUnixS = static_cast<double>(entry.charge.startUnixS),
             .value = *raw * scale,
             .flagged = flagged != nullptr,
             .completed = entry.charge.completed,
             .log = entry.charge.log,
             .toolTip = toolTipOf(entry, figure, *raw, flagged, decimalSeparator)});
        // The first entry with a share and a capacity above zero sets the factor for the whole
        // axis: 95 % at 1900 mAh gives 0.05 % per mAh. The other entries' shares must rest on the
        // same full capacity for the axis to agree with their tips.
        if (figure == TrendFigure::Capacity && !series.percentPerUnit && entry.capacityPercent &&
            *raw > 0) {
            try {
                // If the division throws, the factor stays empty and a later entry can still
                // supply it.
                series.percentPerUnit = checked::div(*entry.capacityPercent, *raw);
            } catch (const EMathError&) {
                // A capacity too small to give a share: no percent axis.
            }
        }
    }
    return series;
}

} // namespace brevant
