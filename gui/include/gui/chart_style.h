#pragma once
// The look of the two charts: titles, axes and one pen per series.

#include <QColor>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

namespace brevant {

struct SeriesStyle {
    QString title;
    QColor colour;
    bool dotted; // reference lines are dotted, measured lines solid
};

struct ChartStyle {
    QString title;
    QString xTitle;
    QString yTitle;
    std::optional<std::pair<double, double>> fixedYRange;
    int legendSampleWidth; // pixels of the line sample in the legend
    std::vector<SeriesStyle> series;
    QString unit; // of every series' values, for the cross-hair's reading
};

ChartStyle currentChartStyle(); // Chart_I
ChartStyle voltageChartStyle(); // Chart_V

} // namespace brevant
