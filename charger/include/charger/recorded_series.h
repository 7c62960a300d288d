#pragma once
// One recorded chart series as plain data. The recording is the single source
// of truth; chart widgets only display these points.

#include <cstdint>
#include <string>
#include <vector>

namespace brevant {

class RecordedSeries {
  public:
    explicit RecordedSeries(std::string title) : title_(std::move(title)) {}

    const std::string& title() const { return title_; }

    // Places the point by its x, behind every point of equal x, and returns
    // its index. For a recording (x never decreasing) that is the end.
    int append(double x, double y) {
        // The recording's own case, at every plotted frame: nothing to search.
        if (x_.empty() || !(x_.back() > x)) {
            x_.push_back(x);
            y_.push_back(y);
            ++revision_;
            return count() - 1;
        }
        return insertBefore(x, y);
    }

    // Removes the point at `index`; the points behind it move down one.
    // Any index outside 0 .. count-1 is refused with EListError
    // "Series Delete: ValueIndex %d out of bounds (0 to %d)." and the series
    // is left unchanged.
    void deleteAt(int index);

    // What deleteAt leaves when called for `lastIndex`, `lastIndex` - 2, ...
    // down to 2 or 3, in one pass instead of moving the tail once per point.
    // Refused like deleteAt(lastIndex) when the series does not hold
    // `lastIndex`, and then nothing is deleted.
    void deleteEveryOtherDownFrom(int lastIndex);

    void clear();
    int count() const { return static_cast<int>(x_.size()); }

    const std::vector<double>& xs() const { return x_; }
    const std::vector<double>& ys() const { return y_; }

    // Goes up with every change, so a view can tell whether to redraw.
    std::uint64_t revision() const { return revision_; }

  private:
    int insertBefore(double x, double y);
    [[noreturn]] void refuseIndex(int index) const;

    std::string title_;
    std::vector<double> x_;
    std::vector<double> y_;
    std::uint64_t revision_ = 0;
};

} // namespace brevant
