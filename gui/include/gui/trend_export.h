#pragma once
// A cell's trend as CSV: a row per charge, oldest first, with the figures
// the trend chart draws and the ones the fences flagged. Numbers are written
// with `.` in every locale, in the shortest form that reads back as the
// same double, as the charts' data is.

#include "logbook/charge_trend.h"

#include <QString>
#include <span>
#include <string>

namespace brevant {

// Columns: start, log, port, completed (0 or 1), capacity_mAh,
// capacity_percent, energy_Wh, ir_ohm, rapid_s, duration_s (to the first
// completion, else the end), flagged (the flagged figures' keys, as
// figureKey names them, separated by spaces). A figure not told is empty.
std::string trendCsv(std::span<const TrendEntry> trend);

// Writes it to a temporary file renamed over `path`. Raises EFileError
// "Cannot write the trend data <path>: <reason>".
void exportTrendData(const QString& path, std::span<const TrendEntry> trend);

} // namespace brevant
