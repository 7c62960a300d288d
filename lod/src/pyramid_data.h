#pragma once
// An opened pyramid: its checked blocks and gaps, and the CSV it reads rows
// from.

#include "lod/lod_charts.h"
#include "lod/lod_pyramid.h"
#include "lod_record.h"

#include <memory>
#include <string>
#include <vector>

namespace brevant {

struct LodPyramid::Data {
    std::string name;    // the pyramid, for messages
    std::string csvName; // the CSV
    std::unique_ptr<LodCsvSource> csv;
    lod::LodHeader header;
    lod::LodTrailer trailer;
    std::vector<std::vector<lod::BlockSummary>> levels; // level 0 first
    std::vector<lod::GapEntry> gaps;                    // in the order of the file
    std::optional<LodCharts> charts;                    // none when not kept
};

namespace lod {

// The CSV bytes of level-0 block `block`, checked against its checksum.
// Raises LodStaleError when they are not those it was made from.
std::string blockBytes(const LodPyramid::Data& data, std::uint32_t block);
// The same bytes' rows, read as the pyramid reads them.
void blockSamples(const LodPyramid::Data& data, std::uint32_t block,
                  std::vector<LodSample>& samples);

[[noreturn]] void throwStale(const LodPyramid::Data& data, const std::string& what);

} // namespace lod
} // namespace brevant
