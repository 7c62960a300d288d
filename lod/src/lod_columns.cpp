// The columns of a chart from the pyramid: the coarsest blocks that fall in
// one column each, the rows of the blocks cut by the stretch's ends or wider
// than a column, and the rule for a block over a column's edge (see
// lod_pyramid.h), in the order of the rows.

#include "pyramid_data.h"

#include <algorithm>
#include <cmath>

namespace brevant {
namespace {

using lod::BlockSummary;
using lod::ChannelSummary;
using lod::LodSample;

class ColumnReduction {
  public:
    ColumnReduction(const LodPyramid::Data& data, LodChannel channel, double from, double to,
                    std::uint32_t n)
        : data_(data), channel_(static_cast<int>(channel)), from_(from), to_(to), columns_(n) {
        starts_.reserve(n);
        for (std::uint32_t c = 0; c < n; ++c) {
            starts_.push_back(LodPyramid::columnStart(from, to, n, c));
        }
    }

    void run() {
        if (data_.levels.empty()) {
            return;
        }
        visit(data_.levels.size() - 1, 0);
    }

    std::vector<LodColumn> take() {
        std::vector<LodColumn> out(columns_.size());
        auto gap = data_.gaps.begin();
        for (std::size_t c = 0; c < columns_.size(); ++c) {
            const Column& in = columns_[c];
            LodColumn& column = out[c];
            column.start = starts_[c];
            if (in.rowCount == 0) {
                continue;
            }
            column.firstRow = in.firstRow;
            column.rowCount = in.rowCount;
            const ChannelSummary& s = in.values;
            column.hasValue = s.present;
            if (s.present) {
                column.first = s.first;
                column.min = s.min;
                column.max = s.max;
                column.last = s.last;
                column.firstValueRow = s.firstRow;
                column.minRow = s.minRow;
                column.maxRow = s.maxRow;
                column.lastValueRow = s.lastRow;
            }
            // The columns' rows follow one another, and so do the gaps.
            const std::uint64_t end = std::uint64_t{in.firstRow} + in.rowCount;
            while (gap != data_.gaps.end() && gap->row < in.firstRow) {
                ++gap;
            }
            for (; gap != data_.gaps.end() && gap->row < end; ++gap) {
                (gap->row == in.firstRow ? column.gapBefore : column.gapInside) = true;
            }
        }
        return out;
    }

  private:
    struct Column {
        std::uint32_t firstRow = 0;
        std::uint32_t rowCount = 0;
        ChannelSummary values;
    };

    // The last column whose start is not after `time`, for a time in [from, to].
    std::size_t columnOf(double time) const {
        const auto after = std::upper_bound(starts_.begin(), starts_.end(), time);
        return static_cast<std::size_t>(after - starts_.begin()) - 1;
    }

    bool inRange(double time) const { return time >= from_ && time <= to_; }

    void visit(std::size_t level, std::uint32_t index) {
        const BlockSummary& block = data_.levels[level][index];
        if (block.lastTime < from_ || block.firstTime > to_) {
            return;
        }
        if (inRange(block.firstTime) && inRange(block.lastTime)) {
            const std::size_t first = columnOf(block.firstTime);
            const std::size_t last = columnOf(block.lastTime);
            if (first == last || (level == 0 && last == first + 1)) {
                add(block, first);
                return;
            }
        }
        if (level == 0) {
            addRowsOf(index);
            return;
        }
        const std::vector<BlockSummary>& below = data_.levels[level - 1];
        const std::uint32_t firstChild = index * kLodFanout;
        const std::uint32_t endChild = std::min<std::uint32_t>(
            firstChild + kLodFanout, static_cast<std::uint32_t>(below.size()));
        for (std::uint32_t child = firstChild; child < endChild; ++child) {
            visit(level - 1, child);
        }
    }

    void add(const BlockSummary& block, std::size_t c) {
        Column& column = columns_[c];
        if (column.rowCount == 0) {
            column.firstRow = block.firstRow;
        }
        column.rowCount += block.rowCount;
        column.values.merge(block.channels[channel_]);
    }

    void addRowsOf(std::uint32_t block) {
        lod::blockSamples(data_, block, samples_);
        std::uint32_t row = data_.levels.front()[block].firstRow;
        for (const LodSample& sample : samples_) {
            if (inRange(sample.time)) {
                Column& column = columns_[columnOf(sample.time)];
                if (column.rowCount == 0) {
                    column.firstRow = row;
                }
                ++column.rowCount;
                if ((sample.present & (1u << channel_)) != 0) {
                    column.values.add(sample.values[channel_], row);
                }
            }
            ++row;
        }
    }

    const LodPyramid::Data& data_;
    int channel_;
    double from_, to_;
    std::vector<double> starts_;
    std::vector<Column> columns_;
    std::vector<LodSample> samples_;
};

} // namespace

double LodPyramid::columnStart(double from, double to, std::uint32_t pixelColumns,
                               std::uint32_t c) {
    if (c == 0) {
        return from;
    }
    if (c >= pixelColumns) {
        return to;
    }
    return std::min(to, from + (to - from) * static_cast<double>(c) /
                                   static_cast<double>(pixelColumns));
}

std::vector<LodColumn> LodPyramid::columns(LodChannel channel, double from, double to,
                                           std::uint32_t pixelColumns) const {
    if (pixelColumns == 0 || pixelColumns > kMaxPixelColumns || !std::isfinite(from) ||
        !std::isfinite(to) || !(from < to) || !std::isfinite(to - from)) {
        return {};
    }
    ColumnReduction reduction(*data_, channel, from, to, pixelColumns);
    reduction.run();
    return reduction.take();
}

} // namespace brevant
