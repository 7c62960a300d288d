#pragma once
// What a block of the pyramid says about its rows, and the file's header,
// gap entries and trailer, with their encodings (see lod/lod_format.h).

#include "lod/lod_format.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace brevant::lod {

inline constexpr std::size_t kHeaderBytes = 64;
inline constexpr std::size_t kBlockBytes = 200;
inline constexpr std::size_t kGapBytes = 24;
inline constexpr std::size_t kTrailerBytes = 64;
// The trailer's checksum covers the file up to itself.
inline constexpr std::size_t kTrailerCrcAt = 52;
// The shortest line the builder takes for a row: a Test Time digit, the 14
// commas, an empty quoted frame and the "\n".
inline constexpr std::uint64_t kMinRowBytes = 18;
// Far more than a charge has (the line going away some times an hour).
inline constexpr std::uint32_t kMaxGaps = 1u << 20;

// One row's values as the pyramid keeps them.
struct LodSample {
    double time = 0; // Test Time, to the millisecond
    std::array<double, kLodChannelCount> values{};
    double capacity = 0;
    std::uint8_t present = 0; // bit c: values[c]; kCapacityPresent: capacity
    static constexpr std::uint8_t kCapacityPresent = 1u << kLodChannelCount;
};

// The first, least, greatest and last value of one channel and their rows.
// Of equal least (or greatest) values the earliest row's counts.
struct ChannelSummary {
    bool present = false;
    double first = 0, min = 0, max = 0, last = 0;
    std::uint32_t firstRow = 0, minRow = 0, maxRow = 0, lastRow = 0;

    void add(double value, std::uint32_t row);
    // `later` summarises rows after these.
    void merge(const ChannelSummary& later);
    bool operator==(const ChannelSummary&) const = default;
};

struct BlockSummary {
    std::uint32_t firstRow = 0;
    std::uint32_t rowCount = 0;
    double firstTime = 0, lastTime = 0;
    std::uint64_t byteOffset = 0; // of the first row in the CSV
    bool hasCapacity = false;
    double firstCapacity = 0, lastCapacity = 0;
    bool gapBefore = false; // a gap lies just before the first row
    bool gapInside = false; // a gap lies between two of the rows
    // Level 0: the checksum of the rows' bytes in the CSV; above: of the
    // checksums of the blocks below, so the top one fingerprints the log.
    std::uint32_t csvCrc = 0;
    std::array<ChannelSummary, kLodChannelCount> channels;

    std::uint32_t endRow() const { return firstRow + rowCount; }
    void addRow(const LodSample& sample, std::uint32_t row);
    // `later` summarises the rows right after these.
    void merge(const BlockSummary& later);
    bool operator==(const BlockSummary&) const = default;
};

// The block of the level above that summarises `children` (1 to 16 blocks
// of one level, in order).
BlockSummary summarizeChildren(std::span<const BlockSummary> children);

void encodeBlock(const BlockSummary& block, unsigned char* out);
// Nothing when a flag is set that this format does not know.
std::optional<BlockSummary> decodeBlock(const unsigned char* in);

struct LodHeader {
    std::uint32_t blockRows = 0;
    std::uint64_t csvHeaderBytes = 0;
    std::uint32_t csvHeaderCrc = 0;
};
// The header for a log of the program's own CSV header.
LodHeader headerFor(std::uint32_t blockRows);
void encodeHeader(const LodHeader& header, unsigned char* out);
// Why the bytes are no header of this format, or nothing when they are one.
std::optional<std::string> decodeHeader(const unsigned char* in, LodHeader& header);

struct GapEntry {
    std::uint32_t row = 0; // the gap lies just before this row (the row count: after the last)
    double start = 0, end = 0;
    bool operator==(const GapEntry&) const = default;
};
void encodeGap(const GapEntry& gap, unsigned char* out);
std::optional<GapEntry> decodeGap(const unsigned char* in);
// The order of the gap table: by row, then start, then end.
bool gapOrder(const GapEntry& a, const GapEntry& b);

struct LodTrailer {
    std::uint32_t rowCount = 0;
    std::uint32_t levelCount = 0;
    std::uint32_t gapCount = 0;
    std::uint64_t coveredBytes = 0; // the header and every whole row
    std::uint64_t csvBytes = 0;     // the CSV's size: a torn last line follows the rows
    std::uint32_t tailCrc = 0;      // of the torn last line's bytes
    std::uint64_t chartsBytes = 0;  // the charts' section, before the trailer
    std::uint32_t fileCrc = 0;      // of the file before this field
};
void encodeTrailer(const LodTrailer& trailer, unsigned char* out);
std::optional<std::string> decodeTrailer(const unsigned char* in, LodTrailer& trailer);

// Blocks at each level, from level 0 up to the one of a single block; none
// for a log without rows.
std::vector<std::uint32_t> levelBlockCounts(std::uint32_t rowCount, std::uint32_t blockRows);

} // namespace brevant::lod
