/*
 * Reduces a log's rows to columns one by one, the slow way, as the answer tests compare with. Gaps
 * first become row indices; each row then gets a column by time, and blocks over a single border
 * are moved to one side before the values are gathered. Rows must be in ascending time, and the
 * block size must be the one the pyramid was built with.
 */
#pragma once
// What a pyramid's columns must be, worked out from every row: the answer
// the pyramid, the running charge's source and their users are held to.

#include "lod/lod_pyramid.h"
#include "lod_test_log.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace brevant::lod_test {

// The row each gap comes before: the first one after its start.
inline std::vector<std::size_t> gapRows(const TestLog& log) {
    std::vector<std::size_t> rows;
    for (const ChargeGap& gap : log.gaps) {
        std::size_t k = 0;
        // A row at the rounded start itself stays before the gap. A gap after the last row gives
        // rows.size(), the index of no row.
        while (k < log.rows.size() && log.rows[k].testTime <= roundToMillisecond(gap.start)) {
            ++k;
        }
        rows.push_back(k);
    }
    return rows;
}

// The columns of the first `count` rows as lod_pyramid.h defines them, row
// by row, for blocks of `blockRows` rows; `gaps` are the rows gaps come
// before.
inline std::vector<LodColumn> bruteForceColumns(const std::vector<ChargeRow>& all,
                                                std::size_t count,
                                                const std::vector<std::size_t>& gaps,
                                                LodChannel channel, double from, double to,
                                                std::uint32_t n, std::uint32_t blockRows) {
    std::vector<double> starts;
    for (std::uint32_t c = 0; c < n; ++c) {
        starts.push_back(LodPyramid::columnStart(from, to, n, c));
    }
    auto inRange = [&](std::size_t i) { return all[i].testTime >= from && all[i].testTime <= to; };
    std::vector<std::size_t> columnOfRow(count);
    for (std::size_t i = 0; i < count; ++i) {
        // The last column starting at or before the row's time. A row before the first start wraps
        // round to a huge index, so inRange() must be asked before this is used.
        columnOfRow[i] =
            std::upper_bound(starts.begin(), starts.end(), all[i].testTime) - starts.begin() - 1;
    }
    for (std::size_t first = 0; first < count; first += blockRows) {
        const std::size_t last = std::min(count, first + blockRows) - 1;
        bool whole = true;
        for (std::size_t i = first; i <= last; ++i) {
            whole = whole && inRange(i);
        }
        // With blocks of 8, if rows 16 to 20 fall in column 4 and 21 to 23 in column 5, all eight
        // go to 4. Over more borders, or partly out of range, rows keep their own columns.
        if (whole && columnOfRow[last] == columnOfRow[first] + 1) {
            std::fill(&columnOfRow[first], &columnOfRow[last] + 1, columnOfRow[first]);
        }
    }
    std::vector<LodColumn> columns(n);
    for (std::uint32_t c = 0; c < n; ++c) {
        columns[c].start = starts[c];
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (!inRange(i)) {
            continue;
        }
        LodColumn& column = columns[columnOfRow[i]];
        const auto row = static_cast<std::uint32_t>(i);
        if (column.rowCount++ == 0) {
            column.firstRow = row;
        }
        const std::optional<double> value = lodChannelValue(all[i], channel);
        if (!value) {
            continue;
        }
        if (!column.hasValue) {
            column.hasValue = true;
            column.first = column.min = column.max = *value;
            column.firstValueRow = column.minRow = column.maxRow = row;
        }
        // Strict comparisons keep the earliest row of equal extremes.
        if (*value < column.min) {
            column.min = *value;
            column.minRow = row;
        }
        if (*value > column.max) {
            column.max = *value;
            column.maxRow = row;
        }
        column.last = *value;
        column.lastValueRow = row;
    }
    for (const std::size_t k : gaps) {
        for (LodColumn& column : columns) {
            // For a column of rows 10 to 14, a gap at 10 is before it, one at 11 to 14 inside, one
            // at 15 neither.
            if (column.rowCount > 0 && k == column.firstRow) {
                column.gapBefore = true;
            } else if (column.rowCount > 0 && k > column.firstRow &&
                       k < column.firstRow + column.rowCount) {
                column.gapInside = true;
            }
        }
    }
    return columns;
}

} // namespace brevant::lod_test
