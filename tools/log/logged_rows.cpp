#include "logged_rows.h"

// The pyramid's public reader answers with rows read back as values; the
// export prints their very bytes, which only the level-0 blocks' offsets
// into the CSV give. Those come from the file's own decoding.
#include "crc32c.h"
#include "lod_record.h"

#include <vector>

namespace brevant::logtool {

struct LoggedRows::Block {
    std::uint32_t index = 0;
    std::uint32_t firstRow = 0;
    std::string bytes;
    std::vector<std::size_t> lineStarts; // and the end, after the last line
};

LoggedRows::LoggedRows(std::string lodBytes, std::unique_ptr<LodPyramid> pyramid,
                       std::unique_ptr<LodCsvSource> csv, std::string csvName)
    : lodBytes_(std::move(lodBytes)), pyramid_(std::move(pyramid)), csv_(std::move(csv)),
      csvName_(std::move(csvName)) {}
LoggedRows::~LoggedRows() = default;
LoggedRows::LoggedRows(LoggedRows&&) noexcept = default;
LoggedRows& LoggedRows::operator=(LoggedRows&&) noexcept = default;

namespace {

[[noreturn]] void stale(const std::string& csv, const std::string& what) {
    throw LodStaleError(csv + " changed since its pyramid was made: " + what);
}

} // namespace

std::string LoggedRows::headerLine() const {
    lod::LodHeader header;
    // LodPyramid::open read the same header.
    if (lodBytes_.size() < lod::kHeaderBytes ||
        lod::decodeHeader(reinterpret_cast<const unsigned char*>(lodBytes_.data()), header)) {
        stale(csvName_, "its pyramid has no header");
    }
    std::string line(header.csvHeaderBytes, '\0');
    if (!csv_->read(0, line.size(), line.data()) || lod::crc32cOf(line) != header.csvHeaderCrc) {
        stale(csvName_, "its header differs");
    }
    return line;
}

const LoggedRows::Block& LoggedRows::block(std::uint32_t index) const {
    if (cached_ && cached_->index == index) {
        return *cached_;
    }
    const auto summaryAt = [&](std::uint32_t i) {
        const std::size_t at = lod::kHeaderBytes + std::size_t{i} * lod::kBlockBytes;
        std::optional<lod::BlockSummary> summary;
        if (at + lod::kBlockBytes <= lodBytes_.size()) {
            summary =
                lod::decodeBlock(reinterpret_cast<const unsigned char*>(lodBytes_.data()) + at);
        }
        if (!summary) {
            stale(csvName_, "its pyramid has no block " + std::to_string(i));
        }
        return *summary;
    };
    const std::uint32_t blockRows = pyramid_->blockRows();
    const std::uint32_t blocks = (pyramid_->rowCount() + blockRows - 1) / blockRows;
    const lod::BlockSummary summary = summaryAt(index);
    std::uint64_t end = 0;
    if (index + 1 < blocks) {
        end = summaryAt(index + 1).byteOffset;
    } else {
        lod::LodTrailer trailer;
        const auto* at = reinterpret_cast<const unsigned char*>(lodBytes_.data()) +
                         lodBytes_.size() - lod::kTrailerBytes;
        if (lodBytes_.size() < lod::kTrailerBytes || lod::decodeTrailer(at, trailer)) {
            stale(csvName_, "its pyramid has no trailer");
        }
        end = trailer.coveredBytes;
    }
    auto block = std::make_unique<Block>();
    block->index = index;
    block->firstRow = summary.firstRow;
    if (end < summary.byteOffset || end - summary.byteOffset > std::uint64_t{1} << 31) {
        stale(csvName_, "its pyramid's offsets do not fit");
    }
    block->bytes.assign(end - summary.byteOffset, '\0');
    if (!csv_->read(summary.byteOffset, block->bytes.size(), block->bytes.data())) {
        stale(csvName_, "it is shorter");
    }
    const std::string rowsFrom = "the rows from " + std::to_string(summary.firstRow + 1);
    if (lod::crc32cOf(block->bytes) != summary.csvCrc) {
        stale(csvName_, rowsFrom + " differ");
    }
    std::size_t at = 0;
    while (at < block->bytes.size()) {
        block->lineStarts.push_back(at);
        const std::size_t lineEnd = block->bytes.find('\n', at);
        if (lineEnd == std::string::npos) {
            stale(csvName_, rowsFrom + " do not end their lines");
        }
        at = lineEnd + 1;
    }
    block->lineStarts.push_back(at);
    if (block->lineStarts.size() != std::size_t{summary.rowCount} + 1) {
        stale(csvName_, rowsFrom + " are not as many as its pyramid says");
    }
    cached_ = std::move(block);
    return *cached_;
}

void LoggedRows::appendLines(std::uint32_t first, std::uint32_t count, std::string& out) const {
    const std::uint32_t blockRows = pyramid_->blockRows();
    std::uint64_t row = first;
    const std::uint64_t end =
        std::min<std::uint64_t>(std::uint64_t{first} + count, pyramid_->rowCount());
    while (row < end) {
        const Block& b = block(static_cast<std::uint32_t>(row / blockRows));
        const std::size_t rowsIn = b.lineStarts.size() - 1;
        const std::size_t from = static_cast<std::size_t>(row - b.firstRow);
        const std::size_t to =
            static_cast<std::size_t>(std::min<std::uint64_t>(end - b.firstRow, rowsIn));
        if (from >= rowsIn) {
            stale(csvName_, "its pyramid's blocks do not follow the rows");
        }
        out.append(b.bytes, b.lineStarts[from], b.lineStarts[to] - b.lineStarts[from]);
        row = b.firstRow + to;
    }
}

} // namespace brevant::logtool
