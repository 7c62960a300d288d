// Single rows of a narrow stretch of the running charge: read back from the
// CSV for the blocks wholly in it, from memory for the newest.

#include "live_lod_charge.h"
#include "lod/live_lod.h"

#include <cmath>

namespace brevant {

LodRows LiveLod::rows(double from, double to, std::size_t limit) const {
    LodRows out;
    if (std::isnan(from) || std::isnan(to) || from > to) {
        return out;
    }
    const lod::LiveView live = view();
    live.throwIfFailed();
    if (live.levelCount() == 0) {
        return out;
    }
    // The first block that ends at `from` or after.
    std::size_t block = 0;
    std::size_t count = live.levelSize(0);
    while (count > 0) {
        const std::size_t half = count / 2;
        if (live.block(0, block + half).lastTime < from) {
            block += half + 1;
            count -= half + 1;
        } else {
            count = half;
        }
    }
    std::vector<ChargeRow> rows;
    for (; block < live.levelSize(0) && live.block(0, block).firstTime <= to; ++block) {
        live.blockChargeRows(static_cast<std::uint32_t>(block), rows);
        std::uint32_t index = live.block(0, block).firstRow;
        for (ChargeRow& row : rows) {
            const std::uint32_t at = index++;
            if (row.testTime < from) {
                continue;
            }
            if (row.testTime > to) {
                return out;
            }
            if (out.rows.size() == limit) {
                out.more = true;
                return out;
            }
            out.rows.push_back({at, std::move(row), live.gapBefore(at)});
        }
    }
    return out;
}

} // namespace brevant
