/*
 * Reads back the CSV bytes that a pyramid's level-0 blocks summarise and raises LodStaleError when
 * they no longer match what the pyramid recorded. Text leaves here only after its CRC-32C has
 * matched: blockBytes() checks a block, csvHeaderLine() the header. blockSamples() goes further,
 * parsing the checked bytes line by line and comparing the rows with the block's summary.
 */
#include "crc32c.h"
#include "lod_line.h"
#include "pyramid_data.h"

namespace brevant::lod {

void throwStale(const LodPyramid::Data& data, const std::string& what) {
    throw LodStaleError(data.csvName + " changed since its pyramid " + data.name +
                        " was made: " + what);
}

// A block ends where the next one starts and the last at trailer.coveredBytes: with blocks at 100
// and 400 and 650 bytes covered, 300 and 250 bytes are read. `block` must be an existing index,
// which blockLines() tests first.
std::string blockBytes(const LodPyramid::Data& data, std::uint32_t block) {
    const std::vector<BlockSummary>& level0 = data.levels.front();
    const BlockSummary& b = level0[block];
    const std::uint64_t end =
        block + 1 < level0.size() ? level0[block + 1].byteOffset : data.trailer.coveredBytes;
    std::string bytes(end - b.byteOffset, '\0');
    if (!data.csv->read(b.byteOffset, bytes.size(), bytes.data())) {
        throwStale(data, "it is shorter");
    }
    // firstRow counts from 0, the rows in messages from 1.
    if (crc32cOf(bytes) != b.csvCrc) {
        throwStale(data, "the rows from " + std::to_string(b.firstRow + 1) + " differ");
    }
    return bytes;
}

void blockSamples(const LodPyramid::Data& data, std::uint32_t block,
                  std::vector<LodSample>& samples) {
    const BlockSummary& b = data.levels.front()[block];
    const std::string bytes = blockBytes(data, block);
    samples.clear();
    std::size_t from = 0;
    while (from < bytes.size()) {
        // The last line of a block needs its newline too; without one it is an error, not a short
        // row.
        const std::size_t end = bytes.find('\n', from);
        LodSample sample;
        // The checksum matched: these are the bytes the rows were read
        // from, unless the pyramid lies about them.
        if (end == std::string::npos || readRowLine({bytes.data() + from, end - from}, sample)) {
            throwStale(data, "the rows from " + std::to_string(b.firstRow + 1) + " do not read");
        }
        samples.push_back(sample);
        from = end + 1;
    }
    if (samples.size() != b.rowCount || samples.front().time != b.firstTime ||
        samples.back().time != b.lastTime) {
        throwStale(data, "the rows from " + std::to_string(b.firstRow + 1) + " do not read");
    }
}

} // namespace brevant::lod

namespace brevant {

std::string LodPyramid::csvHeaderLine() const {
    std::string line(data_->header.csvHeaderBytes, '\0');
    if (!data_->csv->read(0, line.size(), line.data()) ||
        lod::crc32cOf(line) != data_->header.csvHeaderCrc) {
        lod::throwStale(*data_, "its header differs");
    }
    return line;
}

std::string LodPyramid::blockLines(std::uint32_t block) const {
    if (data_->levels.empty() || block >= data_->levels.front().size()) {
        throw LodError(data_->name + ": it has no block " + std::to_string(block));
    }
    return lod::blockBytes(*data_, block);
}

} // namespace brevant
