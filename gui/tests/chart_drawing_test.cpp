// What the window shows of a chart must be what the plot itself draws, point
// for point and pixel for pixel, however the chart saves work on the way: the
// points it hands the plot, the text it keeps, the drawing it copies.

#include "chart_fixture.h"
#include "gui/chart_view.h"
#include "gui/drawn_points.h"

#include <QImage>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace brevant {
namespace {

using testing_support::TwoCharts;

constexpr double kGap = std::numeric_limits<double>::quiet_NaN();

struct RunCase {
    const char* name;
    std::vector<double> values;
    std::vector<int> kept; // indexes of the points handed to the plot
};

const RunCase kRunCases[] = {
    {"a flat line keeps its ends", {0.5, 0.5, 0.5, 0.5, 0.5}, {0, 4}},
    {"each step keeps both its corners", {1, 1, 1, 2, 2, 2, 3}, {0, 2, 3, 5, 6}},
    {"a lone spike stays", {1, 1, 1, 4, 1, 1, 1}, {0, 2, 3, 4, 6}},
    {"a changing line loses nothing", {1, 2, 3, 2, 1}, {0, 1, 2, 3, 4}},
    {"a gap never joins the runs beside it", {1, 1, kGap, kGap, kGap, 1, 1}, {0, 1, 2, 3, 4, 5, 6}},
    {"one point", {7}, {0}},
    {"two equal points", {7, 7}, {0, 1}},
    {"nothing", {}, {}},
};

TEST(DrawnPoints, RunsOfEqualValuesKeepOnlyTheirEnds) {
    for (const RunCase& c : kRunCases) {
        SCOPED_TRACE(c.name);
        std::vector<double> xs;
        for (size_t i = 0; i < c.values.size(); ++i) {
            xs.push_back(0.25 * static_cast<double>(i));
        }
        const DrawnPoints drawn = drawnPoints(xs, c.values);
        ASSERT_EQ(drawn.keys.size(), static_cast<qsizetype>(c.kept.size()));
        for (size_t k = 0; k < c.kept.size(); ++k) {
            EXPECT_EQ(drawn.keys[static_cast<qsizetype>(k)], xs[static_cast<size_t>(c.kept[k])]);
            const double value = c.values[static_cast<size_t>(c.kept[k])];
            const double shown = drawn.values[static_cast<qsizetype>(k)];
            EXPECT_TRUE(shown == value || (std::isnan(shown) && std::isnan(value)));
        }
    }
}

// The chart as a fresh view of the same size, ranges and lines draws it with
// every recorded point handed to its plot and no text kept from before,
// drawn straight onto an image.
QImage drawnWithEveryPoint(const ChartView& shown, const ChartStyle& style,
                           const RecordedChart& chart) {
    ChartView fresh(style);
    fresh.setPlottingHints(shown.plottingHints());
    fresh.resize(shown.size());
    for (size_t i = 0; i < chart.series.size(); ++i) {
        const auto& s = chart.series[i];
        QCPGraph* graph = fresh.graph(static_cast<int>(i));
        graph->setName(shown.graph(static_cast<int>(i))->name());
        graph->setPen(shown.graph(static_cast<int>(i))->pen());
        graph->setData(QVector<double>(s.xs().begin(), s.xs().end()),
                       QVector<double>(s.ys().begin(), s.ys().end()), true);
    }
    fresh.xAxis->setRange(shown.xAxis->range());
    fresh.yAxis->setRange(shown.yAxis->range());
    const QImage image = fresh.toPixmap(fresh.width(), fresh.height()).toImage();
    return image.convertToFormat(QImage::Format_RGB32);
}

// The window's picture of a chart: what its paint event puts on the screen.
QImage shownInWindow(ChartView& view) {
    view.refresh();
    view.replot(QCustomPlot::rpImmediateRefresh);
    return view.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

int differingPixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) {
        return a.width() * a.height();
    }
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            count += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
        }
    }
    return count;
}

TEST(ChartDrawing, TheWindowShowsExactlyWhatThePlotDrawsFromEveryPoint) {
    TwoCharts charts;
    // Steps and a gap in the reference lines, as edited parameters and a
    // frame that failed to convert leave them.
    for (RecordedChart* chart : {&charts.current, &charts.voltage}) {
        chart->series[1].append(450.0, 3.0);
        chart->series[1].append(451.0, 3.0);
        chart->series[2].append(452.0, kGap);
        chart->series[2].append(453.0, 1.0);
    }
    const struct {
        ChartView* view;
        ChartStyle style;
        const RecordedChart* chart;
    } cases[] = {{charts.currentView.get(), currentChartStyle(), &charts.current},
                 {charts.voltageView.get(), voltageChartStyle(), &charts.voltage}};
    for (const auto& [view, style, chart] : cases) {
        SCOPED_TRACE(style.title.toStdString());
        // QCustomPlot's own pictures of tick labels are laid on differently
        // from text drawn in place; that is its business, not the chart's.
        view->setPlottingHint(QCP::phCacheLabels, false);
        const QImage shown = shownInWindow(*view);
        const QImage reference = drawnWithEveryPoint(*view, style, *chart);
        EXPECT_EQ(differingPixels(shown, reference), 0);

        // Renamed, then recoloured, after it was first drawn: the legend
        // must not keep its old picture.
        view->graph(1)->setName(QStringLiteral("Renamed"));
        EXPECT_EQ(differingPixels(shownInWindow(*view), drawnWithEveryPoint(*view, style, *chart)),
                  0);
        view->graph(1)->setPen(QPen(Qt::darkYellow));
        EXPECT_EQ(differingPixels(shownInWindow(*view), drawnWithEveryPoint(*view, style, *chart)),
                  0);
    }
}

} // namespace
} // namespace brevant
