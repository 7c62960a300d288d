// What one chart refresh costs with both charts full: 11 series of 1000
// points copied into the plots and drawn. At most five refreshes a second
// happen however fast frames arrive, so this bounds the drawing load.

#include "gui/chart_view.h"

#include <QApplication>
#include <QWindow>
#include <benchmark/benchmark.h>
#include <cmath>

namespace brevant {
namespace {

RecordedChart fullChart(const ChartStyle& style, int points) {
    RecordedChart chart;
    for (size_t s = 0; s < style.series.size(); ++s) {
        chart.series.emplace_back(style.series[s].title.toStdString());
        for (int i = 0; i < points; ++i) {
            chart.series.back().append(i, s == 0 ? 0.5 + 0.3 * std::sin(i / 50.0) : 0.1 * s);
        }
    }
    return chart;
}

// One new frame per refresh, so every series changed; `shown` charts are
// also painted onto their windows, as the program paints them while a charge
// runs.
void refreshBothFullCharts(benchmark::State& state, bool shown) {
    ChartView current(currentChartStyle());
    ChartView voltage(voltageChartStyle());
    current.resize(449, 576);
    voltage.resize(450, 576);
    if (shown) {
        current.show();
        voltage.show();
        // Until the windows are exposed, a repaint paints nothing.
        while (!current.windowHandle()->isExposed() || !voltage.windowHandle()->isExposed()) {
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        }
    }
    RecordedChart i = fullChart(currentChartStyle(), 1000);
    RecordedChart v = fullChart(voltageChartStyle(), 1000);
    current.setSource(&i);
    voltage.setSource(&v);
    double t = 1000;
    for (auto _ : state) {
        for (auto* chart : {&i, &v}) {
            for (auto& series : chart->series) {
                series.deleteAt(0);
                series.append(t, 0.2);
            }
        }
        t += 1;
        current.refresh();
        voltage.refresh();
        current.replot(QCustomPlot::rpImmediateRefresh);
        voltage.replot(QCustomPlot::rpImmediateRefresh);
    }
    state.counters["refreshes_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_RefreshBothFullCharts(benchmark::State& state) {
    refreshBothFullCharts(state, false);
}
BENCHMARK(BM_RefreshBothFullCharts)->Unit(benchmark::kMillisecond);

// Under an X server (QT_QPA_PLATFORM=xcb) this is what the charts cost the
// program: the offscreen platform paints into memory nobody shows.
void BM_RefreshAndPaintBothShownCharts(benchmark::State& state) {
    refreshBothFullCharts(state, true);
}
BENCHMARK(BM_RefreshAndPaintBothShownCharts)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace brevant

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
