#pragma once
// The checks of a pyramid before any of it is used: first its own bytes
// (checksum, sizes, every block against its rows' bounds and the levels
// against the ones below), then against the CSV and the sidecar's gaps.

#include "pyramid_data.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevant::lod {

struct CheckFailure {
    LodProblem problem;
    std::string what; // e.g. "its checksum does not match"
};

// Fills everything in `data` but the CSV.
std::optional<CheckFailure> readPyramidBytes(std::string_view bytes, LodPyramid::Data& data);

// The CSV (its size, its header, its torn tail, its first and last blocks)
// and the gaps.
std::optional<CheckFailure> checkAgainstLog(const LodPyramid::Data& data,
                                            const std::vector<ChargeGap>& gaps);

// The largest pyramid of a CSV of `csvBytes`: a file larger is refused unread.
std::uint64_t largestPyramidOf(std::uint64_t csvBytes);

} // namespace brevant::lod
