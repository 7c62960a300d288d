#pragma once
// The level-of-detail pyramid of a charge log: "<stem>.bdf.lod" beside
// "<stem>.bdf.csv". It lets a chart draw any stretch of a long charge, at
// any width, as each pixel column's first, least, greatest and last value,
// without reading the whole CSV, and find single rows by their place in it.
//
// Level 0 summarises the rows in blocks of a fixed number of rows; every
// level above summarises 16 blocks of the one below, up to a single block.
// A block holds, for the current, the battery voltage and the thermistor
// voltage, the first, least, greatest and last value with the index of the
// row of each (no value at all is said so), the first and last Charging
// Capacity and Test Time, the byte offset of its first row in the CSV and
// whether a gap of the charge lies before it or inside it.
//
// The file is derived data and is never trusted over the CSV: it names the
// CSV's size and the checksums of its header, of the bytes of every block
// and of a torn last line, and carries a checksum of its own. A pyramid that
// is damaged, unfinished or made from another state of the log is reported
// as one to make again (see lod_pyramid.h); every number in it is checked
// before it is used.
//
// The same rows and gaps give the same bytes, whether the pyramid was
// written while the charge ran (lod_writer.h) or made from the finished CSV
// (lod_builder.h).
//
// Layout, all numbers little-endian, doubles as their IEEE bits:
//   header   64 bytes: "BRVNTLOD", format version, rows a block, 16, bytes
//            a block, the CSV header's length and checksum, the header's
//            own checksum;
//   blocks   200 bytes each: level 0 in the order of the rows, written as
//            each fills, then each level above;
//   gaps     24 bytes each: the row the gap comes before, its start, its end;
//   charts   the recorder's series at the charge's end (lod_charts.h), or a
//            word that they were not kept;
//   trailer  64 bytes: rows, levels, gaps, the CSV bytes summarised and the
//            CSV's size, the torn tail's checksum, the charts' bytes, the
//            file's checksum, "DOLTNVRB".

#include "common/errors.h"

#include <cstdint>
#include <filesystem>

namespace brevant {

inline constexpr int kLodFormatVersion = 2;
// Rows a level-0 block summarises. A query reads the CSV rows of at most a
// few blocks at its edges, and of blocks wider than a pixel column when
// zoomed in that far; smaller blocks read less there but make a larger file
// (some 2% of the log's at 64 rows of about 165 bytes).
inline constexpr std::uint32_t kLodDefaultBlockRows = 64;
inline constexpr std::uint32_t kLodMinBlockRows = 4;
inline constexpr std::uint32_t kLodMaxBlockRows = 4096;
inline constexpr std::uint32_t kLodFanout = 16;
// A line of the CSV longer than this is no row (a row, with its frame of at
// most 16 bytes, is a few hundred); it also bounds the torn last line a
// pyramid accepts, and with the block size the bytes a query reads at once.
inline constexpr std::size_t kLodMaxLineBytes = 4096;

// The values a pyramid summarises.
enum class LodChannel : std::uint8_t { Current = 0, Voltage = 1, ThermistorVoltage = 2 };
inline constexpr int kLodChannelCount = 3;

// "<stem>.bdf.lod" beside "<stem>.bdf.csv"; "<name>.lod" beside any other name.
std::filesystem::path lodPathOf(const std::filesystem::path& csv);

// A pyramid that cannot be made or written: the text names the file, and
// the line of the CSV where that is the reason.
class LodError : public BrevantError {
    using BrevantError::BrevantError;
};

// The CSV is no longer the one the pyramid was made from (it changed under
// an open pyramid); the pyramid is to be made again.
class LodStaleError : public LodError {
    using LodError::LodError;
};

// The build was asked to stop.
class LodBuildCancelled : public LodError {
    using LodError::LodError;
};

} // namespace brevant
