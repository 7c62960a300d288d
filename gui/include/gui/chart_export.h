#pragma once
// The chart data as CSV: one file per chart, since the two charts thin their
// points at different moments and so have different times.

#include "charger/charge_recorder.h"

#include <QString>
#include <string>

namespace brevant {

// A chart's points as shown (thinned ones are gone): the column `t` (elapsed
// seconds), then one column per series, headed by its title. One row per
// time: series that share their times (the recorder appends to every series
// of a chart at once) share rows; a time that only some series have leaves
// the others' cells empty, and a time that a series holds twice gets as many
// rows. Numbers are written with `.` in every locale, in the shortest form
// that reads back as the same double.
std::string chartCsv(const RecordedChart& chart);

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

} // namespace brevant
