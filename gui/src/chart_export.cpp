/*
 * Turns charts into CSV text and writes a file for the current and one for the voltage. A whole
 * chart is merged from the recorder's series; a zoomed one is read from its source, as every row
 * when these are few enough, else as the points of the line drawn. Each text is built in memory
 * before a file is opened, so stopping a zoomed export midway leaves the files untouched. A value
 * that is not there becomes an empty field, which keeps the columns in step with the header.
 */
#include "gui/chart_export.h"

#include "common/csv_field.h"
#include "common/errors.h"
#include "zoom/zoom_line.h"

#include <QSaveFile>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

namespace brevant {
namespace {

// Without a precision to_chars writes the shortest form that reads back as the same double, with
// `.` in every locale. That takes at most 24 characters, so the buffer cannot run out and the
// error code needs no test.
void appendNumber(std::string& out, double value) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

// QSaveFile writes to a temporary file that replaces `path` only in commit(), so a failure leaves
// an earlier file as it was. The tests stop at the first step that fails, and errorString() then
// tells of that step.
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
    // With times 1, 3 in one series and 1, 2 in another the rows are 1, 2, 3: the first has both
    // values, the second only the other's, the third only the first's.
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
            // `t` is a copy of one of these times, so exact comparison is right. One point is
            // taken per row, so a time that a series holds twice gives two rows.
            if (next[i] < series.xs().size() && series.xs()[next[i]] == t) {
                appendNumber(out, series.ys()[next[i]]);
                ++next[i];
            }
        }
        out += '\n';
    }
    return out;
}

namespace {

void appendHeader(std::string& out, const std::vector<std::string>& titles) {
    out += 't';
    for (const std::string& title : titles) {
        out += ',';
        out += csvField(title);
    }
    out += '\n';
}

// The commas are written even where a value is missing: time 5 with no reading and the thresholds
// 1 and NaN gives "5,,1,".
void appendLine(std::string& out, double t, const std::optional<double>& measured,
                const std::vector<double>& thresholds) {
    appendNumber(out, t);
    out += ',';
    if (measured) {
        appendNumber(out, *measured);
    }
    for (const double threshold : thresholds) {
        out += ',';
        if (std::isfinite(threshold)) {
            appendNumber(out, threshold);
        }
    }
    out += '\n';
}

// Pieces of the stretch read one after another, so that a long export can
// be followed and stopped.
constexpr int kPieces = 64;

} // namespace

// `titles` must name the measured value first and then the thresholds in the order of
// referenceParameters(), as values are placed by position. Nullopt means stopped. Both callbacks
// may be empty, and only the row by row branch uses them.
std::optional<ChartData> zoomedChartCsv(const ZoomedStretch& stretch,
                                        const std::vector<std::string>& titles,
                                        const std::function<void(double)>& progress,
                                        const std::function<bool()>& stopRequested,
                                        std::uint64_t everyRowLimit) {
    const LodSource& source = *stretch.source;
    ChartData data;
    appendHeader(data.csv, titles);
    // Written as a negation so that a NaN bound ends here too, with the header alone.
    if (!(stretch.from < stretch.to)) {
        data.kind = ChartDataKind::EveryRow;
        return data;
    }
    // The source's columns carry row counts, so the size is known before a single row is asked
    // for.
    for (const LodColumn& column : source.columns(stretch.channel, stretch.from, stretch.to, 1)) {
        data.rowsInView += column.rowCount;
    }
    // Its times must not go back, which both branches keep by going through the stretch in order.
    ReferenceTrack thresholds(stretch.channel, stretch.references);
    if (data.rowsInView > everyRowLimit) {
        data.kind = ChartDataKind::Envelope;
        // A chart reported as 0 pixels wide still asks for 1 column, and one beyond 65536 is cut
        // to that.
        const ZoomLine line = zoomLine(source, stretch.channel, stretch.from, stretch.to,
                                       std::clamp<std::uint32_t>(stretch.pixelColumns, 1, 65536));
        for (std::size_t i = 0; i < line.keys.size(); ++i) {
            // NaN marks a break in the line, not a reading, and gets no row.
            if (!std::isnan(line.values[i])) {
                appendLine(data.csv, line.keys[i], line.values[i], thresholds.at(line.keys[i]));
                ++data.linesWritten;
            }
        }
        return data;
    }
    data.kind = ChartDataKind::EveryRow;
    // A row on the border of two pieces comes in both.
    std::optional<std::uint32_t> lastIndex;
    for (int piece = 0; piece < kPieces; ++piece) {
        if (stopRequested && stopRequested()) {
            return std::nullopt;
        }
        const double span = stretch.to - stretch.from;
        // For a stretch from 0 to 128 s the pieces are 0 to 2 s, 2 to 4 s and so on. The last one
        // ends at stretch.to itself, so rounding cannot leave out the final row.
        const double from = stretch.from + span * piece / kPieces;
        const double to =
            piece + 1 == kPieces ? stretch.to : stretch.from + span * (piece + 1) / kPieces;
        // The limit is one above the count of the whole stretch, so even a piece that holds all
        // the rows stays below it.
        const LodRows rows = source.rows(from, to, static_cast<std::size_t>(data.rowsInView) + 1);
        for (const LodRow& row : rows.rows) {
            // Relies on indices rising through the log: if row 10 lies on a border, the second
            // piece brings it again and 10 <= 10 skips it.
            if (lastIndex && row.index <= *lastIndex) {
                continue;
            }
            lastIndex = row.index;
            appendLine(data.csv, row.row.testTime, lodChannelValue(row.row, stretch.channel),
                       thresholds.at(row.row.testTime));
            ++data.linesWritten;
        }
        if (progress) {
            progress(static_cast<double>(piece + 1) / kPieces);
        }
    }
    return data;
}

// "run", "run.csv" and "run.CSV" all give "run_current.csv" and "run_voltage.csv".
ChartExportPaths chartExportPaths(const QString& chosen) {
    QString base = chosen;
    if (base.endsWith(".csv", Qt::CaseInsensitive)) {
        base.chop(4);
    }
    return {base + "_current.csv", base + "_voltage.csv"};
}

ChartExportPaths exportChartData(const QString& chosen, const RecordedChart& current,
                                 const RecordedChart& voltage) {
    return exportChartData(chosen, chartCsv(current), chartCsv(voltage));
}

// Each file is replaced whole, but the two are not tied together: an error at the voltage file is
// raised with the current file already written.
ChartExportPaths exportChartData(const QString& chosen, const std::string& currentCsv,
                                 const std::string& voltageCsv) {
    const ChartExportPaths paths = chartExportPaths(chosen);
    writeFile(paths.current, currentCsv);
    writeFile(paths.voltage, voltageCsv);
    return paths;
}

} // namespace brevant
