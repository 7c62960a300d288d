#pragma once
// Two chart views fed from hand-made recordings: a measured line that rises
// across each chart, the other series flat, as a picture or an export of the
// window's charts would find them.

#include "charger/charge_recorder.h"
#include "gui/chart_style.h"
#include "gui/chart_view.h"

#include <QTemporaryDir>
#include <memory>

namespace brevant::testing_support {

// A recording with one empty series for each of the chart's lines.
inline RecordedChart makeChart(const ChartStyle& style) {
    RecordedChart chart;
    for (const SeriesStyle& series : style.series) {
        chart.series.emplace_back(series.title.toStdString());
    }
    return chart;
}

inline RecordedChart rampChart(const ChartStyle& style, double low, double high, int points) {
    RecordedChart chart = makeChart(style);
    chart.visible = true;
    for (int i = 0; i < points; ++i) {
        const double t = i * 1.5;
        chart.series[0].append(t, low + (high - low) * i / (points - 1));
        for (size_t s = 1; s < chart.series.size(); ++s) {
            chart.series[s].append(t, low + (high - low) * static_cast<double>(s) / 8.0);
        }
    }
    return chart;
}

struct TwoCharts {
    RecordedChart current = rampChart(currentChartStyle(), 0.1, 1.9, 300);
    RecordedChart voltage = rampChart(voltageChartStyle(), 0.5, 4.5, 300);
    std::unique_ptr<ChartView> currentView = std::make_unique<ChartView>(currentChartStyle());
    std::unique_ptr<ChartView> voltageView = std::make_unique<ChartView>(voltageChartStyle());

    TwoCharts() {
        currentView->resize(449, 576);
        voltageView->resize(450, 576);
        currentView->setSource(&current);
        voltageView->setSource(&voltage);
    }
    ~TwoCharts() {
        currentView->setSource(nullptr);
        voltageView->setSource(nullptr);
    }
};

} // namespace brevant::testing_support
