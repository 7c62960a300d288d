/*
 * Rows and gaps come in, and a pyramid file goes out front to back through one append-only buffer.
 * Rows gather in block_ until it is full and becomes a record of level 0, while gaps wait in
 * pending_ for the first row later than their start. The closing call ends the last block, reads
 * each level back to summarize it into the one above, then appends the gaps, the charts and the
 * trailer. Bytes enter the running checksum when they are buffered, not when they are written, so
 * the order of the calls is the order of the file.
 */
#include "pyramid_file_writer.h"

#include "chargelog/csv_format.h"
#include "common/system_error_text.h"
#include "lod_charts_section.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <unistd.h>

namespace brevant::lod {
namespace {

// The builder's pieces: few system calls for a long log.
constexpr std::size_t kFlushAtBytes = 256 * 1024;
// The levels are read back this many blocks at a time: a whole number of
// parents.
constexpr std::size_t kReadBackBlocks = 64 * kLodFanout;

} // namespace

PyramidFileWriter::PyramidFileWriter(int fd, std::string name, std::uint32_t blockRows,
                                     bool blockByBlock)
    : fd_(fd), name_(std::move(name)), blockRows_(blockRows), blockByBlock_(blockByBlock) {
    // covered_ counts CSV bytes and starts past the CSV's header, so the first block's byteOffset
    // is that of the first row's line.
    const LodHeader header = headerFor(blockRows);
    covered_ = header.csvHeaderBytes;
    unsigned char bytes[kHeaderBytes];
    encodeHeader(header, bytes);
    put(bytes, sizeof bytes);
    flush();
}

void PyramidFileWriter::addRow(const LodSample& sample, std::string_view line) {
    if (rowCount_ == std::numeric_limits<std::uint32_t>::max()) {
        throw LodError("Cannot write " + name_ + ": the log has more rows than a pyramid holds");
    }
    // A full block waits for the next row. It has to go out before the gaps are looked at, so that
    // a gap before this row counts as gapBefore of the new block and not as gapInside of the old
    // one.
    if (block_.rowCount == blockRows_) {
        emitBlock();
    }
    // Strictly earlier: with a gap from 12.000, a row at 12.000 stays before it and one at 12.001
    // takes it, that row's index becoming gap.row.
    while (!pending_.empty() && pending_.front().placedAfter < sample.time) {
        GapEntry gap = pending_.front().entry;
        gap.row = rowCount_;
        placed_.push_back(gap);
        pending_.erase(pending_.begin());
        (block_.rowCount == 0 ? block_.gapBefore : block_.gapInside) = true;
    }
    if (block_.rowCount == 0) {
        block_.byteOffset = covered_;
    }
    block_.addRow(sample, rowCount_);
    blockCrc_.update(line);
    covered_ += line.size();
    lastTime_ = sample.time;
    ++rowCount_;
}

void PyramidFileWriter::noteGap(double start, double end) {
    if (!std::isfinite(start) || !std::isfinite(end)) {
        return;
    }
    const PendingGap gap{roundToMillisecond(start), {0, start, end}};
    // Inserted after gaps of the same start, so those keep the order they came in; addRow() relies
    // on the smallest start being in front.
    const auto at = std::upper_bound(
        pending_.begin(), pending_.end(), gap,
        [](const PendingGap& a, const PendingGap& b) { return a.placedAfter < b.placedAfter; });
    pending_.insert(at, gap);
}

void PyramidFileWriter::emitBlock() {
    block_.csvCrc = blockCrc_.value();
    unsigned char bytes[kBlockBytes];
    encodeBlock(block_, bytes);
    put(bytes, sizeof bytes);
    if (blockByBlock_) {
        flush();
    }
    block_ = {};
    blockCrc_ = {};
}

void PyramidFileWriter::finish(std::uint64_t csvBytes, std::uint32_t tailCrc,
                               const LodCharts* charts) {
    if (block_.rowCount > 0) {
        emitBlock();
    }
    // No row came after these gaps, so they get the index one past the last row and mark no block.
    for (const PendingGap& gap : pending_) {
        placed_.push_back({rowCount_, gap.entry.start, gap.entry.end});
    }
    pending_.clear();
    // Level 0 has to be in the file, not in buffer_, before it is read back.
    flush();
    writeUpperLevels();

    std::sort(placed_.begin(), placed_.end(), gapOrder);
    for (const GapEntry& gap : placed_) {
        unsigned char bytes[kGapBytes];
        encodeGap(gap, bytes);
        put(bytes, sizeof bytes);
    }
    const std::string section = encodeCharts(charts);
    put(reinterpret_cast<const unsigned char*>(section.data()), section.size());
    LodTrailer trailer;
    trailer.chartsBytes = section.size();
    trailer.rowCount = rowCount_;
    trailer.levelCount = static_cast<std::uint32_t>(levelBlockCounts(rowCount_, blockRows_).size());
    trailer.gapCount = static_cast<std::uint32_t>(placed_.size());
    trailer.coveredBytes = covered_;
    trailer.csvBytes = csvBytes;
    trailer.tailCrc = tailCrc;
    unsigned char bytes[kTrailerBytes];
    // Encoded twice: the checksum takes in the trailer's bytes up to kTrailerCrcAt, and only then
    // can fileCrc itself be filled in. The result goes past put(), which would add the same bytes
    // to the checksum again.
    encodeTrailer(trailer, bytes);
    fileCrc_.update(bytes, kTrailerCrcAt);
    trailer.fileCrc = fileCrc_.value();
    encodeTrailer(trailer, bytes);
    buffer_.append(reinterpret_cast<const char*>(bytes), sizeof bytes);
    written_ += sizeof bytes;
    flush();
}

void PyramidFileWriter::writeUpperLevels() {
    const std::vector<std::uint32_t> counts = levelBlockCounts(rowCount_, blockRows_);
    std::uint64_t levelAt = kHeaderBytes;
    std::vector<unsigned char> bytes(kReadBackBlocks * kBlockBytes);
    std::vector<BlockSummary> children;
    // The top level has no parent: 2000 rows in blocks of 8 give 250, 16 and 1 blocks, so two
    // passes run. A single level, or none, runs no pass.
    for (std::size_t level = 0; level + 1 < counts.size(); ++level) {
        for (std::uint32_t first = 0; first < counts[level]; first += kReadBackBlocks) {
            const std::size_t n = std::min<std::size_t>(kReadBackBlocks, counts[level] - first);
            const std::size_t size = n * kBlockBytes;
            std::size_t done = 0;
            while (done < size) {
                // pread takes its own offset and leaves the descriptor's write position at the
                // end, where put() may flush parents in the middle of this loop.
                const ssize_t got = ::pread(
                    fd_, bytes.data() + done, size - done,
                    static_cast<off_t>(levelAt + std::uint64_t{first} * kBlockBytes + done));
                if (got < 0 && errno == EINTR) {
                    continue;
                }
                if (got <= 0) {
                    fail(got < 0 ? errno : EIO);
                }
                done += static_cast<std::size_t>(got);
            }
            for (std::size_t from = 0; from < n; from += kLodFanout) {
                children.clear();
                for (std::size_t i = from; i < std::min<std::size_t>(n, from + kLodFanout); ++i) {
                    const auto block = decodeBlock(bytes.data() + i * kBlockBytes);
                    if (!block) {
                        throw LodError("Cannot write " + name_ + ": it changed while written");
                    }
                    children.push_back(*block);
                }
                unsigned char parent[kBlockBytes];
                encodeBlock(summarizeChildren(children), parent);
                put(parent, sizeof parent);
            }
        }
        levelAt += std::uint64_t{counts[level]} * kBlockBytes;
        // The next level reads this one back.
        flush();
    }
}

void PyramidFileWriter::put(const unsigned char* data, std::size_t size) {
    fileCrc_.update(data, size);
    buffer_.append(reinterpret_cast<const char*>(data), size);
    written_ += size;
    if (buffer_.size() >= kFlushAtBytes) {
        flush();
    }
}

void PyramidFileWriter::flush() {
    std::size_t done = 0;
    while (done < buffer_.size()) {
        const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            fail(n < 0 ? errno : EIO);
        }
        done += static_cast<std::size_t>(n);
    }
    buffer_.clear();
}

void PyramidFileWriter::fail(int error) const {
    throw LodError("Cannot write " + name_ + ": " + systemErrorText(error));
}

} // namespace brevant::lod
