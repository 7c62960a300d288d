// Single rows of a narrow stretch, read from the CSV at the offsets of the
// blocks that hold them.

#include "chargelog/csv_format.h"
#include "pyramid_data.h"

#include <algorithm>
#include <cmath>

namespace brevant {

LodRows LodPyramid::rows(double from, double to, std::size_t limit) const {
    LodRows out;
    if (data_->levels.empty() || std::isnan(from) || std::isnan(to) || from > to) {
        return out;
    }
    const std::vector<lod::BlockSummary>& blocks = data_->levels.front();
    auto block =
        std::lower_bound(blocks.begin(), blocks.end(), from,
                         [](const lod::BlockSummary& b, double time) { return b.lastTime < time; });
    for (; block != blocks.end() && block->firstTime <= to; ++block) {
        const std::string bytes =
            lod::blockBytes(*data_, static_cast<std::uint32_t>(block - blocks.begin()));
        std::uint32_t index = block->firstRow;
        for (std::size_t at = 0; at < bytes.size(); ++index) {
            const std::size_t end = bytes.find('\n', at);
            std::optional<ChargeRow> row =
                end == std::string::npos
                    ? std::nullopt
                    : parseCsvRow(std::string_view(bytes).substr(at, end - at));
            if (!row) {
                // Its bytes are those the pyramid was made from: the builder
                // read only the cells it summarises, the rest is no row's.
                throw LodError(data_->csvName + ", line " + std::to_string(index + 2) +
                               ": the row is not that of a charge log");
            }
            at = end + 1;
            if (row->testTime < from) {
                continue;
            }
            if (row->testTime > to) {
                return out;
            }
            if (out.rows.size() == limit) {
                out.more = true;
                return out;
            }
            const bool gapBefore = std::binary_search(
                data_->gaps.begin(), data_->gaps.end(), lod::GapEntry{index, 0, 0},
                [](const lod::GapEntry& a, const lod::GapEntry& b) { return a.row < b.row; });
            out.rows.push_back({index, std::move(*row), gapBefore});
        }
    }
    return out;
}

} // namespace brevant
