#pragma once
// The points a chart hands to its plot for one series: the same line with
// each run of equal values reduced to its two ends. A reference line is one
// such run from end to end, and drawing its thousand points was most of a
// refresh. The plot is only a picture; readings and exports come from the
// series itself.

#include <QVector>
#include <vector>

namespace brevant {

struct DrawnPoints {
    QVector<double> keys;
    QVector<double> values;
};

DrawnPoints drawnPoints(const std::vector<double>& xs, const std::vector<double>& ys);

} // namespace brevant
