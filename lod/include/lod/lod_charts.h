#pragma once
// The recorder's eleven series of a charge as they stood at its end (Chart_I's
// five, Chart_V's six), kept in its pyramid so that a past charge's unzoomed
// charts appear without its rows being recorded again.

#include "charger/charge_recorder.h"
#include "charger/recorded_series.h"

#include <array>

namespace brevant {

struct LodCharts {
    std::array<RecordedChart, 2> charts; // by ChartId

    const RecordedChart& chart(ChartId id) const { return charts[static_cast<std::size_t>(id)]; }
};

// A copy of the recorder's charts.
LodCharts chartsOf(const ChargeRecorder& recorder);

// The same points, bit for bit, and the same titles and visibility.
bool sameCharts(const LodCharts& a, const LodCharts& b);

} // namespace brevant
