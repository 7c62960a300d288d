/*
 * Keeps a series as two parallel vectors, where x_[i] and y_[i] form one point. The edits here
 * change both vectors alike and then raise revision_, so a changed revision marks changed points.
 */
#include "charger/recorded_series.h"

#include "common/errors.h"

namespace brevant {

// Searches from the back, so a point later than the rest costs no shifting. The result is sorted
// by x only if the series already was.
int RecordedSeries::insertBefore(double x, double y) {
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

void RecordedSeries::refuseIndex(int index) const {
    // On an empty series the range reads "0 to -1".
    throw EListError("Series Delete: ValueIndex " + std::to_string(index) +
                     " out of bounds (0 to " + std::to_string(count() - 1) + ").");
}

void RecordedSeries::deleteAt(int index) {
    if (index < 0 || index >= count()) {
        refuseIndex(index);
    }
    x_.erase(x_.begin() + index);
    y_.erase(y_.begin() + index);
    ++revision_;
}

void RecordedSeries::deleteEveryOtherDownFrom(int lastIndex) {
    if (lastIndex < 0 || lastIndex >= count()) {
        refuseIndex(lastIndex);
    }
    // Deleted: lowest, lowest + 2, ..., lastIndex. Everything else keeps its
    // order and moves down over the gaps.
    const std::size_t lowest = 2 + static_cast<std::size_t>(lastIndex % 2);
    const auto last = static_cast<std::size_t>(lastIndex);
    // With lastIndex 0 or 1 nothing is deleted, and the revision stays as it was.
    if (last < lowest) {
        return;
    }
    std::size_t kept = lowest;
    // Compacts in place: kept stays behind from, so no point is overwritten before it is read.
    // With six points and lastIndex 4, positions 2 and 4 go and 0, 1, 3, 5 stay.
    for (std::size_t from = lowest + 1; from < last; from += 2, ++kept) {
        x_[kept] = x_[from];
        y_[kept] = y_[from];
    }
    for (std::size_t from = last + 1; from < x_.size(); ++from, ++kept) {
        x_[kept] = x_[from];
        y_[kept] = y_[from];
    }
    x_.resize(kept);
    y_.resize(kept);
    ++revision_;
}

void RecordedSeries::clear() {
    x_.clear();
    y_.clear();
    ++revision_;
}

} // namespace brevant
