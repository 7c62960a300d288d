// The columns of a chart from the running charge, by the rules a pyramid
// follows (lod_pyramid.h): the coarsest blocks that fall in one column
// each, the rows of the level-0 blocks cut by the stretch's ends or wider
// than a column (from the file, or from memory for the newest), and a
// level-0 block over a column's edge wholly in its first row's column.

#include "live_lod_charge.h"
#include "lod/live_lod.h"

#include <algorithm>
#include <cmath>

namespace brevant {
namespace {

using lod::BlockSummary;
using lod::ChannelSummary;
using lod::LiveView;
using lod::LodSample;

class LiveColumnReduction {
  public:
    LiveColumnReduction(const LiveView& view, LodChannel channel, double from, double to,
                        std::uint32_t n)
        : view_(view), channel_(static_cast<int>(channel)), from_(from), to_(to), columns_(n) {
        starts_.reserve(n);
        for (std::uint32_t c = 0; c < n; ++c) {
            starts_.push_back(LodPyramid::columnStart(from, to, n, c));
        }
    }

    void run() {
        if (view_.levelCount() > 0) {
            visit(view_.levelCount() - 1, 0);
        }
    }

    std::vector<LodColumn> take() const {
        std::vector<LodColumn> out(columns_.size());
        auto gap = view_.gaps.begin();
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
            const std::uint64_t end = std::uint64_t{in.firstRow} + in.rowCount;
            while (gap != view_.gaps.end() && gap->row < in.firstRow) {
                ++gap;
            }
            for (; gap != view_.gaps.end() && gap->row < end; ++gap) {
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

    std::size_t columnOf(double time) const {
        const auto after = std::upper_bound(starts_.begin(), starts_.end(), time);
        return static_cast<std::size_t>(after - starts_.begin()) - 1;
    }

    bool inRange(double time) const { return time >= from_ && time <= to_; }

    void visit(std::size_t level, std::size_t index) {
        const BlockSummary& block = view_.block(level, index);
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
            addRowsOf(static_cast<std::uint32_t>(index));
            return;
        }
        const std::size_t firstChild = index * kLodFanout;
        const std::size_t endChild =
            std::min<std::size_t>(firstChild + kLodFanout, view_.levelSize(level - 1));
        for (std::size_t child = firstChild; child < endChild; ++child) {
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
        view_.blockSamples(block, samples_);
        std::uint32_t row = view_.block(0, block).firstRow;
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

    const LiveView& view_;
    int channel_;
    double from_, to_;
    std::vector<double> starts_;
    std::vector<Column> columns_;
    std::vector<LodSample> samples_;
};

} // namespace

std::vector<LodColumn> LiveLod::columns(LodChannel channel, double from, double to,
                                        std::uint32_t pixelColumns) const {
    if (pixelColumns == 0 || pixelColumns > LodPyramid::kMaxPixelColumns || !std::isfinite(from) ||
        !std::isfinite(to) || !(from < to) || !std::isfinite(to - from)) {
        return {};
    }
    const LiveView live = view();
    live.throwIfFailed();
    LiveColumnReduction reduction(live, channel, from, to, pixelColumns);
    reduction.run();
    return reduction.take();
}

} // namespace brevant
