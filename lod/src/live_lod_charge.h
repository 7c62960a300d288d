#pragma once
// The running charge as LiveLod keeps it, and the view a query takes of it.
//
// Its blocks are those a pyramid of the rows so far has: level 0 in blocks
// of `blockRows` rows, each level above of 16 blocks of the one below. The
// full blocks of every level are kept as they close; the last block of each
// level, still filling, is made up when a view is taken from the blocks
// that no closed block above holds yet.

#include "charger/charge_row.h"
#include "crc32c.h"
#include "live_lod_chunks.h"
#include "lod/lod_pyramid.h"
#include "lod_record.h"

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brevant::lod {

// Levels of a pyramid of at most 2^32 rows in blocks of at least 4.
inline constexpr std::size_t kLiveMaxLevels = 10;
// Rows the file may fall behind before the charge is given up: the log
// hands its rows over every few seconds; this is hours of them.
inline constexpr std::uint32_t kLiveMaxUnwrittenRows = 1u << 16;

// Where a level-0 block's rows lie in the CSV.
struct BlockPlace {
    std::uint64_t offset = 0;
    std::uint32_t bytes = 0;
    std::uint32_t crc = 0; // of those bytes
};

// A row not yet in a block wholly in the file.
struct LiveRow {
    LodSample sample;
    ChargeRow row;
};

using BlockChunks = LiveChunks<BlockSummary, 1024>;
using PlaceChunks = LiveChunks<BlockPlace, 4096>;
using RowChunks = LiveChunks<LiveRow, 256>;

struct PendingGap {
    double placedAfter = 0; // its start, to the millisecond
    GapEntry entry;
};

struct LiveCharge {
    std::filesystem::path csv;
    // Why the charge was given up; its rows are forgotten then.
    std::string failure;

    // Under the lock: what views copy.
    std::uint32_t rowCount = 0;
    double firstTime = 0, lastTime = 0;
    std::array<BlockChunks, kLiveMaxLevels> closed; // the full blocks of each level
    // open[0]: the rows of the level-0 block filling; above: the closed
    // blocks of the level below that no closed block holds yet.
    std::array<BlockSummary, kLiveMaxLevels> open;
    PlaceChunks places;           // of the level-0 blocks wholly in the file
    RowChunks rows;               // from the first row of the first block not wholly in it
    std::vector<GapEntry> placed; // the gaps that rows came after
    std::vector<PendingGap> pending;

    // The logging thread's alone.
    std::uint64_t nextOffset = 0; // where the next bytes written go
    std::uint32_t writtenRows = 0;
    Crc32c blockCrc;
    std::uint64_t blockOffset = 0;
};

// What a query works from: a copy of where the charge stood, pointing at
// blocks and rows that the feeding only ever appends to.
struct LiveView {
    std::string failure;
    std::filesystem::path csv;
    std::uint32_t blockRows = 0;
    std::uint32_t rowCount = 0;
    double firstTime = 0, lastTime = 0;
    std::vector<BlockChunks::View> closed;         // by level, up to the top one
    std::vector<std::optional<BlockSummary>> tail; // the last block of each, when filling
    PlaceChunks::View places;
    RowChunks::View rows;
    std::vector<GapEntry> gaps; // in the order of a pyramid's table
    // The CSV, opened when a row is first read back from it.
    mutable std::unique_ptr<LodCsvSource> file;

    std::size_t levelCount() const { return closed.size(); }
    std::size_t levelSize(std::size_t level) const {
        return closed[level].size() + (tail[level] ? 1 : 0);
    }
    const BlockSummary& block(std::size_t level, std::size_t index) const {
        return index < closed[level].size() ? closed[level][index] : *tail[level];
    }
    // Raises LodError with the reason the charge was given up.
    void throwIfFailed() const;
    // The rows of level-0 block `block`, from the file or from memory.
    // Raises LodError when the file cannot be read, LodStaleError when its
    // bytes are no longer those written.
    void blockSamples(std::uint32_t block, std::vector<LodSample>& samples) const;
    // The rows with their cells, as the log's reader reads them.
    void blockChargeRows(std::uint32_t block, std::vector<ChargeRow>& rows) const;
    bool gapBefore(std::uint32_t row) const;

  private:
    std::string blockBytes(std::uint32_t block) const;
    [[noreturn]] void throwStale(std::uint32_t block, const std::string& what) const;
};

} // namespace brevant::lod
