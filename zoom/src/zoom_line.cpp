/*
 * Turns the pixel columns of a LodSource into the vertices of a chart line. zoomLine asks for the
 * columns first, since their row counts decide the path: few enough frames are read one by one,
 * otherwise addColumn reduces each column to at most four vertices. Both paths draw through one
 * LineBuilder, which holds a break back until the next vertex arrives, so its calls must come in
 * time order for the keys not to decrease.
 */
#include "zoom/zoom_line.h"

#include "lod/lod_pyramid.h"

#include <cmath>
#include <limits>

namespace brevant {
namespace {

constexpr double kBreak = std::numeric_limits<double>::quiet_NaN();

// Builds the line, breaking it only between two vertices: a gap before the
// first vertex or after the last has nothing to part.
class LineBuilder {
  public:
    explicit LineBuilder(ZoomLine& line) : line_(line) {}

    void breakAt(double key) {
        if (!line_.keys.empty() && !std::isnan(line_.values.back())) {
            // Only noted here and written by add, so a gap after the last vertex leaves no NaN
            // behind. Of several gaps without a vertex between them, the last key stands.
            pendingBreak_ = true;
            breakKey_ = key;
        }
    }
    void add(double key, double value) {
        if (pendingBreak_) {
            line_.keys.push_back(breakKey_);
            line_.values.push_back(kBreak);
            pendingBreak_ = false;
        }
        line_.keys.push_back(key);
        line_.values.push_back(value);
    }

  private:
    ZoomLine& line_;
    bool pendingBreak_ = false;
    double breakKey_ = 0;
};

void addColumn(LineBuilder& builder, const LodColumn& column, double middle) {
    struct Vertex {
        std::uint32_t row;
        double value;
    };
    const bool minFirst = column.minRow <= column.maxRow;
    const Vertex vertices[] = {
        {column.firstValueRow, column.first},
        minFirst ? Vertex{column.minRow, column.min} : Vertex{column.maxRow, column.max},
        minFirst ? Vertex{column.maxRow, column.max} : Vertex{column.minRow, column.min},
        {column.lastValueRow, column.last},
    };
    bool any = false;
    std::uint32_t previous = 0;
    for (const Vertex& vertex : vertices) {
        // The four rows ascend, so comparing with the one before finds each repeat: rows 10, 10,
        // 12, 12 give two vertices.
        if (any && vertex.row == previous) {
            continue;
        }
        builder.add(middle, vertex.value);
        previous = vertex.row;
        any = true;
    }
}

} // namespace

ZoomLine zoomLine(const LodSource& source, LodChannel channel, double from, double to,
                  std::uint32_t pixelColumns) {
    ZoomLine line;
    const std::vector<LodColumn> columns = source.columns(channel, from, to, pixelColumns);
    for (const LodColumn& column : columns) {
        line.rowCount += column.rowCount;
    }
    LineBuilder builder(line);
    // At 450 columns, 112 frames (448) are read singly and 113 (452) are not.
    if (line.rowCount > 0 && static_cast<double>(line.rowCount) * kZoomFramePixels <=
                                 static_cast<double>(pixelColumns)) {
        // So few frames that each can be told apart: read them.
        line.singleFrames = true;
        const LodRows rows = source.rows(from, to, line.rowCount);
        double previousTime = from;
        for (const LodRow& row : rows.rows) {
            if (row.gapBefore) {
                builder.breakAt((previousTime + row.row.testTime) / 2);
            }
            // Moved on even by a row without a value, so that a break lies midway between the rows
            // on either side of the gap.
            previousTime = row.row.testTime;
            if (const std::optional<double>& value = lodChannelValue(row.row, channel)) {
                builder.add(row.row.testTime, *value);
            }
        }
        return line;
    }
    for (std::size_t c = 0; c < columns.size(); ++c) {
        const LodColumn& column = columns[c];
        if (column.rowCount == 0) {
            continue;
        }
        const double end = c + 1 < columns.size() ? columns[c + 1].start : to;
        if (column.gapBefore) {
            builder.breakAt(column.start);
        }
        if (column.hasValue) {
            addColumn(builder, column, (column.start + end) / 2);
        }
        if (column.gapInside) {
            // The column's vertices share one key, so a gap within it can be shown only after
            // them, at its end.
            builder.breakAt(end);
        }
    }
    return line;
}

} // namespace brevant
