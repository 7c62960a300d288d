#include "gui/drawn_points.h"

#include <algorithm>

namespace brevant {

DrawnPoints drawnPoints(const std::vector<double>& xs, const std::vector<double>& ys) {
    const size_t count = std::min(xs.size(), ys.size());
    DrawnPoints drawn;
    drawn.keys.reserve(static_cast<qsizetype>(count));
    drawn.values.reserve(static_cast<qsizetype>(count));
    for (size_t i = 0; i < count; ++i) {
        // A point between two of the same value lies on the straight line
        // between them. Not-a-number equals nothing, so gaps stay.
        const bool insideRun = i > 0 && i + 1 < count && ys[i - 1] == ys[i] && ys[i] == ys[i + 1];
        if (!insideRun) {
            drawn.keys.push_back(xs[i]);
            drawn.values.push_back(ys[i]);
        }
    }
    return drawn;
}

} // namespace brevant
