#pragma once
// The line a chart draws for one measured channel over a stretch of a
// charge, however many frames the stretch holds: at most four vertices a
// pixel column, so a long charge costs what its width costs, and a
// one-frame spike is never lost.
//
// Many frames to a pixel: each column's first value, then its least and
// greatest in the order of their rows, then its last (the rows of a column
// as lod_pyramid.h assigns them), all at the column's middle; a vertex that
// is the same row as the one before it is drawn once. Frames a few pixels
// apart or more: every frame at its own time, to be marked as a point.
// Either way the line breaks at a gap of the charge, and a row without a
// value (an empty cell) is passed over without breaking it.

#include "lod/lod_source.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace brevant {

// Frames at least this far apart on average are drawn one by one.
inline constexpr double kZoomFramePixels = 4;

struct ZoomLine {
    // The vertices in drawing order, keys never decreasing. A vertex whose
    // value is NaN breaks the line: a gap lies there.
    std::vector<double> keys;
    std::vector<double> values;
    bool singleFrames = false;  // each vertex is one frame
    std::uint64_t rowCount = 0; // the frames in the stretch
};

// `pixelColumns` columns over [from, to] (from < to, both finite; from 1 to
// LodPyramid::kMaxPixelColumns), read from `source`; nothing for a stretch
// that is none. Raises what the source raises (LodStaleError, LodError).
ZoomLine zoomLine(const LodSource& source, LodChannel channel, double from, double to,
                  std::uint32_t pixelColumns);

} // namespace brevant
