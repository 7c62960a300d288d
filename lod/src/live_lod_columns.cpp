// The columns of a chart from the running charge, by the rules a pyramid
// follows: the rows of a level-0 block come from the file, or from memory
// for the newest.

#include "column_reduction.h"
#include "live_lod_charge.h"
#include "lod/live_lod.h"

#include <algorithm>
#include <cmath>

namespace brevant {

std::vector<LodColumn> LiveLod::columns(LodChannel channel, double from, double to,
                                        std::uint32_t pixelColumns) const {
    if (pixelColumns == 0 || pixelColumns > LodPyramid::kMaxPixelColumns || !std::isfinite(from) ||
        !std::isfinite(to) || !(from < to) || !std::isfinite(to - from)) {
        return {};
    }
    const lod::LiveView live = view();
    live.throwIfFailed();
    lod::ColumnReduction<lod::LiveView> reduction(live, channel, from, to, pixelColumns);
    reduction.run();
    return reduction.take();
}

} // namespace brevant
