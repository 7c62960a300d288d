#include "gui/chart_export.h"

#include "common/csv_field.h"
#include "common/errors.h"

#include <QSaveFile>
#include <algorithm>
#include <charconv>
#include <limits>
#include <vector>

namespace brevant {
namespace {

void appendNumber(std::string& out, double value) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void writeFile(const QString& path, const std::string& content) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(content.data(), static_cast<qint64>(content.size())) !=
            static_cast<qint64>(content.size()) ||
        !file.commit()) {
        throw EFileError(QString("Cannot write the chart data %1: %2")
                             .arg(path, file.errorString())
                             .toStdString());
    }
}

} // namespace

std::string chartCsv(const RecordedChart& chart) {
    std::string out = "t";
    for (const RecordedSeries& series : chart.series) {
        out += ',';
        out += csvField(series.title());
    }
    out += '\n';

    // Each series' times never decrease, so the rows are a merge: the next
    // row's time is the least time not yet written, and every series whose
    // next point has that time gives its value to the row.
    std::vector<size_t> next(chart.series.size(), 0);
    for (;;) {
        double t = std::numeric_limits<double>::infinity();
        bool any = false;
        for (size_t i = 0; i < chart.series.size(); ++i) {
            const auto& xs = chart.series[i].xs();
            if (next[i] < xs.size()) {
                t = any ? std::min(t, xs[next[i]]) : xs[next[i]];
                any = true;
            }
        }
        if (!any) {
            break;
        }
        appendNumber(out, t);
        for (size_t i = 0; i < chart.series.size(); ++i) {
            out += ',';
            const RecordedSeries& series = chart.series[i];
            if (next[i] < series.xs().size() && series.xs()[next[i]] == t) {
                appendNumber(out, series.ys()[next[i]]);
                ++next[i];
            }
        }
        out += '\n';
    }
    return out;
}

ChartExportPaths chartExportPaths(const QString& chosen) {
    QString base = chosen;
    if (base.endsWith(".csv", Qt::CaseInsensitive)) {
        base.chop(4);
    }
    return {base + "_current.csv", base + "_voltage.csv"};
}

ChartExportPaths exportChartData(const QString& chosen, const RecordedChart& current,
                                 const RecordedChart& voltage) {
    const ChartExportPaths paths = chartExportPaths(chosen);
    writeFile(paths.current, chartCsv(current));
    writeFile(paths.voltage, chartCsv(voltage));
    return paths;
}

} // namespace brevant
