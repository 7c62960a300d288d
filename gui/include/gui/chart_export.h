#pragma once
// The chart data as CSV: one file per chart, since the two charts thin their
// points at different moments and so have different times.

#include "charger/charge_recorder.h"
#include "gui/chart_view.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace brevant {

// A chart's points as shown (thinned ones are gone): the column `t` (elapsed
// seconds), then one column per series, headed by its title. One row per
// time: series that share their times (the recorder appends to every series
// of a chart at once) share rows; a time that only some series have leaves
// the others' cells empty, and a time that a series holds twice gets as many
// rows. Numbers are written with `.` in every locale, in the shortest form
// that reads back as the same double.
std::string chartCsv(const RecordedChart& chart);

// A zoomed chart's data in the same layout, from the charge's rows: every
// row of the stretch in view, each with the thresholds in force at its time,
// or, when the stretch holds more than `everyRowLimit` rows, the envelope the
// chart draws (each pixel column's first, least, greatest and last value).
enum class ChartDataKind { RecorderPoints, EveryRow, Envelope };
inline constexpr std::uint64_t kExportEveryRowLimit = 100000;
struct ChartData {
    std::string csv;
    ChartDataKind kind = ChartDataKind::RecorderPoints;
    std::uint64_t rowsInView = 0; // of the log, in the stretch
    std::uint64_t linesWritten = 0;
};
// `titles`: the chart's series, the measured one first. `progress` is told
// the part done, 0 to 1; `stopRequested` is asked between pieces, and yes
// gives nothing. Raises what the source raises (LodError).
std::optional<ChartData> zoomedChartCsv(const ZoomedStretch& stretch,
                                        const std::vector<std::string>& titles,
                                        const std::function<void(double)>& progress = {},
                                        const std::function<bool()>& stopRequested = {},
                                        std::uint64_t everyRowLimit = kExportEveryRowLimit);

// Where the two files of an export go: the chosen name without a ".csv"
// ending, then "_current.csv" and "_voltage.csv".
struct ChartExportPaths {
    QString current;
    QString voltage;
};
ChartExportPaths chartExportPaths(const QString& chosen);

// Writes both files, each to a temporary file renamed over the target, so a
// reader never sees half a file. Raises EFileError when one cannot be written.
ChartExportPaths exportChartData(const QString& chosen, const RecordedChart& current,
                                 const RecordedChart& voltage);
// The same with the files' contents made already.
ChartExportPaths exportChartData(const QString& chosen, const std::string& currentCsv,
                                 const std::string& voltageCsv);

} // namespace brevant
