#pragma once
// What a recorded series read at a given time, for reading a chart under the
// mouse. Plain data in, plain data out: no widgets.

#include "charger/recorded_series.h"

#include <optional>

namespace brevant {

// The y of the series' last point at or before `seconds`, or nothing when the
// series has no point there: it is empty, `seconds` lies before its first
// point or after its last (the recording had not reached it yet), or is NaN.
// Among points of equal x the last one wins, as it is the one drawn on top.
//
// The last reading rather than one interpolated between two points: a
// reference line is a threshold that changes at a point, never a ramp between
// the old and the new value, and the measured line gets no value that the
// charger never reported.
std::optional<double> seriesValueAt(const RecordedSeries& series, double seconds);

} // namespace brevant
