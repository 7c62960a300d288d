#pragma once
// What a chart zoomed into a charge asks of its rows, whoever keeps them: a
// finished log's pyramid (lod_pyramid.h), or the running charge's, whose
// newest rows are not in its file yet. The answers follow the rules that
// lod_pyramid.h gives for columns and rows.

#include "charger/charge_row.h"
#include "lod/lod_format.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace brevant {

struct LodColumn {
    double start = 0; // the column's start; its end is the next one's start, or `to`
    // The rows summarised here: none, or firstRow to firstRow + rowCount - 1.
    std::uint32_t firstRow = 0;
    std::uint32_t rowCount = 0;
    // The channel's values among those rows; none when every cell was empty.
    bool hasValue = false;
    double first = 0, min = 0, max = 0, last = 0;
    // The rows of those values: the drawing goes first, then the least and
    // the greatest in the order of their rows, then last.
    std::uint32_t firstValueRow = 0, minRow = 0, maxRow = 0, lastValueRow = 0;
    bool gapBefore = false; // a gap lies just before firstRow
    bool gapInside = false; // a gap lies between two of the rows
};

struct LodRow {
    std::uint32_t index = 0; // the row's place in the log, from 0
    ChargeRow row;
    bool gapBefore = false;
};

struct LodRows {
    std::vector<LodRow> rows;
    bool more = false; // rows of the stretch were left out, beyond the limit
};

// The value of `channel` in `row`, if the row has one.
inline const std::optional<double>& lodChannelValue(const ChargeRow& row, LodChannel channel) {
    switch (channel) {
    case LodChannel::Current:
        return row.current;
    case LodChannel::Voltage:
        return row.voltage;
    case LodChannel::ThermistorVoltage:
        break;
    }
    return row.thermistorVoltage;
}

class LodSource {
  public:
    virtual ~LodSource() = default;

    virtual std::uint32_t rowCount() const = 0;
    // The Test Times of the first and last rows; 0 without rows.
    virtual double firstTime() const = 0;
    virtual double lastTime() const = 0;
    // The charge's gaps, in the order of its rows.
    virtual std::vector<ChargeGap> gaps() const = 0;
    // `pixelColumns` columns over [from, to]: see LodPyramid::columns.
    virtual std::vector<LodColumn> columns(LodChannel channel, double from, double to,
                                           std::uint32_t pixelColumns) const = 0;
    // The rows with from <= Test Time <= to, at most `limit` of them.
    virtual LodRows rows(double from, double to, std::size_t limit) const = 0;
};

} // namespace brevant
