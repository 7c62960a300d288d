#pragma once
// The charges, a trend and the cells for people: a few columns, rounded to
// what a reading is worth (capacity to the mAh, energy to 10 mWh, the
// resistance to 0.1 mΩ). A figure not known shows as "-".

#include "logbook/charge_trend.h"
#include "logbook/logbook.h"

#include <span>
#include <string>

namespace brevant::logtool {

std::string chargesTable(std::span<const IndexedCharge> charges);
// The charges' columns, then the capacity in percent and the figures
// outside their fences.
std::string trendTable(std::span<const TrendEntry> trend);
std::string cellsTable(std::span<const LoggedCell> cells);
// One charge, a figure a line.
std::string chargeSheet(const IndexedCharge& charge);

// "1:02:03" for 3723 s.
std::string durationText(double seconds);

} // namespace brevant::logtool
