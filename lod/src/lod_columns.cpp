// The columns of a chart from a finished pyramid (column_reduction.h).

#include "column_reduction.h"
#include "pyramid_data.h"

#include <algorithm>
#include <cmath>

namespace brevant {
namespace {

// A finished pyramid's blocks, as the reduction reads them.
struct PyramidBlocks {
    // Both are references: the pyramid's data must outlive this object and the reduction that
    // reads through it.
    const LodPyramid::Data& data;
    const std::vector<lod::GapEntry>& gaps;

    std::size_t levelCount() const { return data.levels.size(); }
    std::size_t levelSize(std::size_t level) const { return data.levels[level].size(); }
    const lod::BlockSummary& block(std::size_t level, std::size_t index) const {
        return data.levels[level][index];
    }
    void blockSamples(std::uint32_t block, std::vector<lod::LodSample>& samples) const {
        lod::blockSamples(data, block, samples);
    }
};

} // namespace

double LodPyramid::columnStart(double from, double to, std::uint32_t pixelColumns,
                               std::uint32_t c) {
    // The outer edges are returned as given, free of rounding. For 0 to 10 in 4 columns, c = 1
    // gives 2.5 and c = 4 gives exactly 10.
    if (c == 0) {
        return from;
    }
    if (c >= pixelColumns) {
        return to;
    }
    // Rounding could carry an inner edge just past `to`; the minimum keeps it within the range.
    return std::min(to, from + (to - from) * static_cast<double>(c) /
                                   static_cast<double>(pixelColumns));
}

std::vector<LodColumn> LodPyramid::columns(LodChannel channel, double from, double to,
                                           std::uint32_t pixelColumns) const {
    // Two finite ends can still be too far apart: -1e308 to 1e308 overflows to infinity, and no
    // column edge could be computed from that. The negated comparison refuses an empty or reversed
    // range.
    if (pixelColumns == 0 || pixelColumns > kMaxPixelColumns || !std::isfinite(from) ||
        !std::isfinite(to) || !(from < to) || !std::isfinite(to - from)) {
        return {};
    }
    const PyramidBlocks blocks{*data_, data_->gaps};
    lod::ColumnReduction<PyramidBlocks> reduction(blocks, channel, from, to, pixelColumns);
    reduction.run();
    return reduction.take();
}

} // namespace brevant
