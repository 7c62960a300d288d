#include "charger/recorded_series.h"

#include "common/errors.h"

namespace brevant {

int RecordedSeries::append(double x, double y) {
    std::size_t index = x_.size();
    // A point follows every point with an equal x.
    while (index > 0 && x_[index - 1] > x) {
        --index;
    }
    x_.insert(x_.begin() + static_cast<std::ptrdiff_t>(index), x);
    y_.insert(y_.begin() + static_cast<std::ptrdiff_t>(index), y);
    ++revision_;
    return static_cast<int>(index);
}

void RecordedSeries::deleteAt(int index) {
    if (index < 0 || index >= count()) {
        throw EListError("Series Delete: ValueIndex " + std::to_string(index) +
                         " out of bounds (0 to " + std::to_string(count() - 1) + ").");
    }
    x_.erase(x_.begin() + index);
    y_.erase(y_.begin() + index);
    ++revision_;
}

void RecordedSeries::clear() {
    x_.clear();
    y_.clear();
    ++revision_;
}

} // namespace brevant
