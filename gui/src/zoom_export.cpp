/*
 * Turns both charts into CSV files on a worker thread while the calling thread runs a nested event
 * loop behind a progress dialog. An unzoomed side is rendered from the recorder before the thread
 * starts; a zoomed one is read from its log on the thread, with the recorder's points standing in
 * when the read throws. The two threads share the atomics stop and done while the work runs; the
 * caller reads the other results after the join.
 */
#include "gui/zoom_export.h"

#include "common/errors.h"
#include "common/hand_off_point.h"

#include <QEventLoop>
#include <QLocale>
#include <QProgressDialog>
#include <atomic>
#include <exception>
#include <string>
#include <thread>

namespace brevant {
namespace {

constexpr int kProgressSteps = 1000;
constexpr int kShowProgressAfterMs = 500;

std::vector<std::string> titlesOf(const RecordedChart& chart) {
    std::vector<std::string> titles;
    for (const RecordedSeries& series : chart.series) {
        titles.push_back(series.title());
    }
    return titles;
}

QString count(std::uint64_t n) {
    return QLocale::system().toString(static_cast<qulonglong>(n));
}

QString seconds(double s) {
    return QString::number(s, 'f', 1);
}

// For the recorder's points the code here sets csv and linesWritten and leaves data.kind at
// ChartData's default, which describe() then switches on.
struct SideResult {
    ChartData data;
    QString readError; // the log could not be read: the recorder's points instead
};

// The rows and envelope texts dereference side.zoomed, so those kinds must come from a zoomed
// side; exportChartsWithProgress() gets them from zoomedChartCsv(), which it calls for zoomed
// sides alone.
QString describe(const char* chart, const ChartExportSide& side, const SideResult& result) {
    QString text = QString::fromLatin1(chart) + ": ";
    switch (result.data.kind) {
    case ChartDataKind::RecorderPoints:
        text += QStringLiteral("the recorder's %1 points").arg(count(result.data.linesWritten));
        if (!result.readError.isEmpty()) {
            text += QStringLiteral(" (the log cannot be read: %1)").arg(result.readError);
        }
        break;
    case ChartDataKind::EveryRow:
        text += QStringLiteral("%1 rows of the log, every frame from %2 s to %3 s")
                    .arg(count(result.data.linesWritten), seconds(side.zoomed->from),
                         seconds(side.zoomed->to));
        break;
    case ChartDataKind::Envelope:
        text += QStringLiteral("%1 rows from %2 s to %3 s, more than %4: the envelope drawn, "
                               "%5 points")
                    .arg(count(result.data.rowsInView), seconds(side.zoomed->from),
                         seconds(side.zoomed->to), count(kExportEveryRowLimit),
                         count(result.data.linesWritten));
        break;
    }
    return text + '.';
}

} // namespace

ChartExportOutcome exportChartsWithProgress(QWidget* parent, const QString& chosen,
                                            const ChartExportSide& current,
                                            const ChartExportSide& voltage) {
    const ChartExportSide* sides[] = {&current, &voltage};
    // The recorder's points are copied here: the recorder goes on while the
    // thread works.
    SideResult results[2];
    std::vector<std::string> titles[2];
    for (int i = 0; i < 2; ++i) {
        titles[i] = titlesOf(*sides[i]->recorded);
        if (!sides[i]->zoomed) {
            results[i].data.csv = chartCsv(*sides[i]->recorded);
        }
    }
    // Rendered for zoomed sides too, because the worker cannot go back to the live recorder if a
    // log read fails later.
    std::string fallback[2] = {chartCsv(*current.recorded), chartCsv(*voltage.recorded)};
    std::uint64_t recordedPoints[2] = {};
    for (int i = 0; i < 2; ++i) {
        const auto& series = sides[i]->recorded->series;
        recordedPoints[i] = series.empty() ? 0 : static_cast<std::uint64_t>(series.front().count());
        if (!sides[i]->zoomed) {
            results[i].data.linesWritten = recordedPoints[i];
        }
    }

    std::atomic<bool> stop{false};
    std::atomic<int> done{0}; // of kProgressSteps
    bool cancelled = false;
    std::string writeError;
    ChartExportPaths paths;
    HandOffPoint handOff;
    QEventLoop loop;
    std::thread worker([&] {
        for (int i = 0; i < 2 && !cancelled; ++i) {
            if (!sides[i]->zoomed) {
                continue;
            }
            try {
                const auto part = [&, i](double p) {
                    // Each side owns half the bar: at p = 0.5 the first side gives 250 and the
                    // second 750. An unzoomed first side reports nothing, and the second side's
                    // share still starts at 500.
                    done = static_cast<int>((i + p) / 2 * kProgressSteps);
                };
                std::optional<ChartData> data =
                    zoomedChartCsv(*sides[i]->zoomed, titles[i], part, [&] { return stop.load(); });
                if (!data) {
                    cancelled = true;
                } else {
                    results[i].data = std::move(*data);
                }
            } catch (const std::exception& error) {
                results[i].readError = QString::fromStdString(error.what());
                results[i].data.csv = fallback[i];
                results[i].data.linesWritten = recordedPoints[i];
            }
        }
        // The files are written once both sides are ready, so a cancelled read leaves nothing
        // written for either chart.
        if (!cancelled) {
            try {
                paths = exportChartData(chosen, results[0].data.csv, results[1].data.csv);
            } catch (const std::exception& error) {
                writeError = error.what();
            }
        }
        // Posted after a cancel or a failure too, since the caller waits in loop.exec() for it.
        handOff.post([&loop] { loop.quit(); });
    });

    QProgressDialog progress(QStringLiteral("Exporting the chart data…"), QStringLiteral("Cancel"),
                             0, kProgressSteps, parent);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(kShowProgressAfterMs);
    progress.setValue(0);
    QTimer tick;
    // Widgets belong to the calling thread, so the dialog polls the counter instead of being
    // called by the worker.
    QObject::connect(&tick, &QTimer::timeout, &progress, [&] { progress.setValue(done.load()); });
    QObject::connect(&progress, &QProgressDialog::canceled, &progress, [&] { stop = true; });
    tick.start(50);
    loop.exec();
    tick.stop();
    // The worker holds references to the locals above, and the join is what makes its plain writes
    // to cancelled, paths and results visible here.
    worker.join();
    progress.reset();

    ChartExportOutcome outcome;
    outcome.cancelled = cancelled;
    // An exception escaping the thread would end the program, so the message crosses as a string
    // and is thrown here.
    if (!writeError.empty()) {
        throw EFileError(writeError);
    }
    if (!cancelled) {
        outcome.paths = paths;
        outcome.summary = describe("Current", current, results[0]) + '\n' +
                          describe("Voltage", voltage, results[1]);
    }
    return outcome;
}

} // namespace brevant
