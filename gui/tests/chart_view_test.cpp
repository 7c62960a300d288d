#include "gui/chart_view.h"

#include <gtest/gtest.h>

namespace brevant {
namespace {

RecordedChart makeChart(const ChartStyle& style) {
    RecordedChart chart;
    for (const auto& s : style.series) {
        chart.series.emplace_back(s.title.toStdString());
    }
    return chart;
}

TEST(ChartView, LegendListsEverySeriesInOrderBeforeAnyPoint) {
    ChartView view(voltageChartStyle());
    RecordedChart chart = makeChart(voltageChartStyle());
    view.setSource(&chart);
    ASSERT_EQ(view.legend->itemCount(), 6);
    const char* titles[] = {"Vb", "Vact", "Vrs", "Vfull", "Vbmax", "Vre_ch"};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(view.graph(i)->name(), titles[i]);
        EXPECT_TRUE(view.legend->hasItemWithPlottable(view.graph(i)));
    }
    EXPECT_EQ(view.graph(0)->pen().style(), Qt::SolidLine);
    EXPECT_EQ(view.graph(0)->pen().color(), QColor(0, 0, 255));
    EXPECT_EQ(view.graph(5)->pen().style(), Qt::CustomDashLine);
    EXPECT_EQ(view.graph(5)->pen().color(), QColor(128, 128, 64));
}

TEST(ChartView, ManyChangesBetweenTwoTicksCostOneRefresh) {
    ChartView view(currentChartStyle());
    RecordedChart chart = makeChart(currentChartStyle());
    view.setSource(&chart);
    const int before = view.refreshCount();
    for (int i = 0; i < 500; ++i) {
        for (auto& s : chart.series) {
            s.append(i, 0.1);
        }
    }
    EXPECT_TRUE(view.refresh());
    EXPECT_FALSE(view.refresh());
    EXPECT_EQ(view.refreshCount(), before + 1);
    EXPECT_EQ(view.graph(0)->data()->size(), 500);
}

TEST(ChartView, VoltageAxisStaysFixedWhileCurrentAxisFollowsAllSeries) {
    ChartView voltage(voltageChartStyle());
    RecordedChart v = makeChart(voltageChartStyle());
    voltage.setSource(&v);
    v.series[0].append(0, 5.2);
    v.series[0].append(1, 3.7);
    voltage.refresh();
    EXPECT_EQ(voltage.yAxis->range().lower, 0.0);
    EXPECT_EQ(voltage.yAxis->range().upper, 5.0);

    ChartView current(currentChartStyle());
    RecordedChart c = makeChart(currentChartStyle());
    current.setSource(&c);
    c.series[0].append(0, 0.1);
    c.series[0].append(10, 0.12);
    c.series[4].append(0, 0.72); // Imax reference line
    c.series[4].append(10, 0.72);
    current.refresh();
    EXPECT_LE(current.yAxis->range().lower, 0.1);
    EXPECT_GE(current.yAxis->range().upper, 0.72);
    EXPECT_GE(current.xAxis->range().upper, 10.0);
}

TEST(ChartView, AZoomedViewIsNotMovedByNewPointsUntilReset) {
    ChartView view(currentChartStyle());
    RecordedChart chart = makeChart(currentChartStyle());
    view.setSource(&chart);
    chart.series[0].append(0, 1);
    chart.series[0].append(10, 2);
    view.refresh();
    QWheelEvent wheel(QPointF(200, 200), QPointF(200, 200), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&view, &wheel);
    ASSERT_TRUE(view.userViewActive());
    const QCPRange zoomed = view.xAxis->range();
    chart.series[0].append(100, 3);
    view.refresh();
    EXPECT_EQ(view.xAxis->range(), zoomed);
    view.resetView();
    EXPECT_GE(view.xAxis->range().upper, 100.0);
}

} // namespace
} // namespace brevant
