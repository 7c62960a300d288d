#include "gui/series_reading.h"

#include <algorithm>
#include <iterator>

namespace brevant {

std::optional<double> seriesValueAt(const RecordedSeries& series, double seconds) {
    const std::vector<double>& xs = series.xs();
    // Written so that a NaN time fails both comparisons' "inside" side.
    if (xs.empty() || !(seconds >= xs.front()) || seconds > xs.back()) {
        return std::nullopt;
    }
    const auto after = std::upper_bound(xs.begin(), xs.end(), seconds);
    return series.ys()[static_cast<size_t>(std::distance(xs.begin(), after)) - 1];
}

} // namespace brevant
