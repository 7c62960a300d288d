// How long a zoomed chart takes to repaint at its own width, and how long
// its question to the pyramid takes, over a log of many rows at ten frames
// a second. Prints the figures; run it by hand:
//   QT_QPA_PLATFORM=offscreen build/dev/gui/zoom_repaint_bench [rows]

#include "chargelog/csv_format.h"
#include "gui/chart_view.h"
#include "lod/lod_builder.h"
#include "lod/lod_pyramid.h"
#include "testing/event_loop.h"
#include "testing/temp_folder.h"
#include "zoom/zoom_line.h"

#include <QApplication>
#include <QSignalSpy>
#include <QWheelEvent>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

using namespace brevant;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const std::size_t rows = argc > 1 ? std::stoul(argv[1]) : 2'000'000;
    testing::TempFolder folder;
    const auto csv = folder / "2025-01-01T10-00-00_COM3.bdf.csv";
    {
        // Binary mode keeps each "\n" a single byte on every platform. The enclosing block closes
        // the stream, and so flushes it, before buildLod() reads the file.
        std::ofstream out(csv, std::ios::binary);
        std::string text = csvHeaderLine();
        for (std::size_t i = 0; i < rows; ++i) {
            ChargeRow row;
            row.testTime = roundToMillisecond(0.1 * static_cast<double>(i));
            row.unixTime = 1765900000.0 + row.testTime;
            row.stepCount = 1;
            // A slow wave between 0.55 and 0.65 A, with 0.105 A added on the middle row alone, the
            // row the timed views are placed around.
            row.current =
                0.6 + 0.05 * std::sin(static_cast<double>(i) / 5000) + (i == rows / 2 ? 0.105 : 0);
            row.voltage = 3.9;
            row.state = 2;
            row.frame = "2012345";
            appendCsvRow(text, row);
            // Text goes out whenever it passes 4 MiB, so memory stays bounded for any number of
            // rows; the remainder follows after the loop.
            if (text.size() > (1 << 22)) {
                out << text;
                text.clear();
            }
        }
        out << text;
    }
    buildLod(csv, {});
    std::shared_ptr<const LodSource> pyramid = std::move(LodPyramid::open(csv, {}).pyramid);

    RecordedChart chart;
    chart.visible = true;
    for (const SeriesStyle& s : currentChartStyle().series) {
        chart.series.emplace_back(s.title.toStdString());
    }
    // With the default 2,000,000 rows this takes every 2000th, giving 1000 points 200 s apart.
    for (std::size_t i = 0; i < rows; i += rows / 1000) {
        const double ys[] = {0.6, 0.08, 0.6, 0.06, 0.72};
        for (std::size_t s = 0; s < chart.series.size(); ++s) {
            chart.series[s].append(0.1 * static_cast<double>(i), ys[s]);
        }
    }
    ChartView view(currentChartStyle());
    view.resize(450, 576);
    view.setSource(&chart);
    view.setZoomSource(pyramid, {defaultChargeParameters(), {}});
    view.show();
    // The layout must have run before the plot's centre is taken for the wheel event.
    QCoreApplication::processEvents();
    const QPointF at = view.axisRect()->rect().center();
    // An angle delta of 120 is one notch of an ordinary wheel; sendEvent() returns only once the
    // view has handled it.
    QWheelEvent wheel(at, view.mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&view, &wheel);

    std::printf("%zu rows, chart plot width %d px\n", rows, view.axisRect()->width());
    const double middle = 0.1 * static_cast<double>(rows / 2);
    for (const double span : {0.1 * static_cast<double>(rows), 20000.0, 44.0, 1.8, 0.05}) {
        // The spy exists before the range changes, so the signal cannot be missed, and a new one
        // for each span starts empty.
        QSignalSpy drawn(&view, &ChartView::zoomDrawn);
        const auto asked = Clock::now();
        // A third of the span lies before the middle row and two thirds after: 44 s asks for about
        // 14.7 s before and 29.3 s after. At 0.05 s, less than the 0.1 s between rows, only the
        // middle row is in view.
        view.xAxis->setRange(middle - span / 3, middle + span * 2 / 3);
        testing::waitFor([&] { return !drawn.isEmpty(); });
        const double answerMs =
            std::chrono::duration<double, std::milli>(Clock::now() - asked).count();
        constexpr int kRepaints = 50;
        const auto start = Clock::now();
        for (int i = 0; i < kRepaints; ++i) {
            // An immediate refresh paints within the call; a queued one could merge repaints and
            // leave the painting out of the time.
            view.replot(QCustomPlot::rpImmediateRefresh);
        }
        const double repaintMs =
            std::chrono::duration<double, std::milli>(Clock::now() - start).count() / kRepaints;
        std::printf("view %10.2f s: %5lld vertices, answer %7.2f ms, repaint %6.2f ms\n", span,
                    static_cast<long long>(view.graph(0)->data()->size()), answerMs, repaintMs);
    }
    return 0;
}
