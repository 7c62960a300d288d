/*
 * Reduces one channel over a stretch of time to n columns by descending the tree of blocks. The
 * constructor lays out the columns' starts, run() fills the columns from the top level down, and
 * take() turns them into LodColumns and marks the gaps. They go in that order and run() once only,
 * since a second run would add the same rows again. The blocks are held by reference and must
 * outlive the reduction.
 */
#pragma once
// The columns of a chart from a pyramid's blocks, finished or growing: the
// coarsest blocks that fall in one column each, the rows of the level-0
// blocks cut by the stretch's ends or wider than a column, and a level-0
// block over a column's edge wholly in its first row's column (see
// lod_pyramid.h), in the order of the rows.
//
// `Blocks` gives levelCount(), levelSize(level), block(level, index), the
// rows of a level-0 block as blockSamples(block, samples), and its gaps as
// the member `gaps`, in the order of a pyramid's table.

#include "lod/lod_pyramid.h"
#include "lod_record.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace brevant::lod {

template <class Blocks> class ColumnReduction {
  public:
    // columnOf() searches starts_, so the starts must ascend and the first must not lie after
    // `from`; a time before the first would wrap to a huge index.
    ColumnReduction(const Blocks& blocks, LodChannel channel, double from, double to,
                    std::uint32_t n)
        : blocks_(blocks), channel_(static_cast<int>(channel)), from_(from), to_(to), columns_(n) {
        starts_.reserve(n);
        for (std::uint32_t c = 0; c < n; ++c) {
            starts_.push_back(LodPyramid::columnStart(from, to, n, c));
        }
    }

    // Only block 0 of the top level is visited, so that level must consist of a single block for
    // the whole log to be reached.
    void run() {
        if (blocks_.levelCount() > 0) {
            visit(blocks_.levelCount() - 1, 0);
        }
    }

    std::vector<LodColumn> take() const {
        std::vector<LodColumn> out(columns_.size());
        // One cursor serves all the columns: their rows and the gap table both ascend, so it never
        // has to go back.
        auto gap = blocks_.gaps.begin();
        for (std::size_t c = 0; c < columns_.size(); ++c) {
            const Column& in = columns_[c];
            LodColumn& column = out[c];
            column.start = starts_[c];
            // A column without rows keeps its start and shows no gap; the cursor stays for the
            // next column that has rows.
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
            // In 64 bits, as the sum of two 32-bit counts could wrap.
            const std::uint64_t end = std::uint64_t{in.firstRow} + in.rowCount;
            while (gap != blocks_.gaps.end() && gap->row < in.firstRow) {
                ++gap;
            }
            // A gap's row is the one that came after it. With rows 40 to 49 in the column, a gap
            // at 40 sets gapBefore, one at 45 gapInside, and one at 50 is left to the next column.
            for (; gap != blocks_.gaps.end() && gap->row < end; ++gap) {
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

    // A time equal to a start belongs to the column it starts: with starts 0, 10 and 20, time 10
    // gives column 1 and anything from 20 on column 2.
    std::size_t columnOf(double time) const {
        const auto after = std::upper_bound(starts_.begin(), starts_.end(), time);
        return static_cast<std::size_t>(after - starts_.begin()) - 1;
    }

    bool inRange(double time) const { return time >= from_ && time <= to_; }

    void visit(std::size_t level, std::size_t index) {
        const BlockSummary& block = blocks_.block(level, index);
        if (block.lastTime < from_ || block.firstTime > to_) {
            return;
        }
        if (inRange(block.firstTime) && inRange(block.lastTime)) {
            const std::size_t first = columnOf(block.firstTime);
            const std::size_t last = columnOf(block.lastTime);
            // Rows are in time order, so a block with both ends in one column lies wholly in it.
            // With columns 10 wide, a level-0 block from 8 to 12 goes whole to column 0 without
            // its rows being read, while one from 8 to 25 is read row by row.
            if (first == last || (level == 0 && last == first + 1)) {
                add(block, first);
                return;
            }
        }
        if (level == 0) {
            addRowsOf(static_cast<std::uint32_t>(index));
            return;
        }
        // The last block of a level may have fewer children: with a fanout of 16 and 40 blocks
        // below, block 2 has children 32 to 39.
        const std::size_t firstChild = index * kLodFanout;
        const std::size_t endChild =
            std::min<std::size_t>(firstChild + kLodFanout, blocks_.levelSize(level - 1));
        for (std::size_t child = firstChild; child < endChild; ++child) {
            visit(level - 1, child);
        }
    }

    // Blocks must arrive in row order: the first one sets the column's firstRow, and the merge
    // relies on the later rows coming second.
    void add(const BlockSummary& block, std::size_t c) {
        Column& column = columns_[c];
        if (column.rowCount == 0) {
            column.firstRow = block.firstRow;
        }
        column.rowCount += block.rowCount;
        column.values.merge(block.channels[channel_]);
    }

    void addRowsOf(std::uint32_t block) {
        blocks_.blockSamples(block, samples_);
        std::uint32_t row = blocks_.block(0, block).firstRow;
        for (const LodSample& sample : samples_) {
            if (inRange(sample.time)) {
                Column& column = columns_[columnOf(sample.time)];
                if (column.rowCount == 0) {
                    column.firstRow = row;
                }
                // A row counts for the column even when its cell for this channel is empty.
                ++column.rowCount;
                if ((sample.present & (1u << channel_)) != 0) {
                    column.values.add(sample.values[channel_], row);
                }
            }
            // Rows outside the stretch are counted too, or the row numbers after them would be
            // off.
            ++row;
        }
    }

    const Blocks& blocks_;
    int channel_;
    double from_, to_;
    std::vector<double> starts_;
    std::vector<Column> columns_;
    std::vector<LodSample> samples_;
};

} // namespace brevant::lod
