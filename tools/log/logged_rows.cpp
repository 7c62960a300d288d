/*
 * Serves the CSV lines of any run of rows by fetching them from the pyramid a block at a time and
 * cutting them at their line ends. A block is split and its lines counted before it replaces the
 * one kept from the last call. That replacement happens inside const methods, so threads that
 * share an object need a lock of their own.
 */
#include "logged_rows.h"

#include <vector>

namespace brevant::logtool {

// Line i runs from lineStarts[i] to lineStarts[i + 1], the last line too: "a\nbb\n" gives 0, 2, 5.
struct LoggedRows::Block {
    std::uint32_t index = 0;
    std::uint32_t firstRow = 0;
    std::string bytes;
    std::vector<std::size_t> lineStarts; // and the end, after the last line
};

LoggedRows::LoggedRows(std::unique_ptr<LodPyramid> pyramid, std::string csvName)
    : pyramid_(std::move(pyramid)), csvName_(std::move(csvName)) {}
// Defaulted here and not in the header, because unique_ptr can destroy a Block only where the type
// is complete.
LoggedRows::~LoggedRows() = default;
LoggedRows::LoggedRows(LoggedRows&&) noexcept = default;
LoggedRows& LoggedRows::operator=(LoggedRows&&) noexcept = default;

namespace {

[[noreturn]] void stale(const std::string& csv, const std::string& what) {
    throw LodStaleError(csv + " changed since its pyramid was made: " + what);
}

} // namespace

std::string LoggedRows::headerLine() const {
    return pyramid_->csvHeaderLine();
}

// The reference holds until a call for another index replaces the cached block.
const LoggedRows::Block& LoggedRows::block(std::uint32_t index) const {
    if (cached_ && cached_->index == index) {
        return *cached_;
    }
    const std::uint32_t blockRows = pyramid_->blockRows();
    auto block = std::make_unique<Block>();
    block->index = index;
    block->firstRow = index * blockRows;
    block->bytes = pyramid_->blockLines(index);
    const std::string rowsFrom = "the rows from " + std::to_string(block->firstRow + 1);
    // The last block may be shorter: with 2500 rows in blocks of 1024, block 2 starts at row 2048
    // and has 452.
    const std::uint32_t rowCount = std::min(blockRows, pyramid_->rowCount() - block->firstRow);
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
    if (block->lineStarts.size() != std::size_t{rowCount} + 1) {
        stale(csvName_, rowsFrom + " are not as many as its pyramid says");
    }
    // Stored only after the checks, so an error leaves the former block in place.
    cached_ = std::move(block);
    return *cached_;
}

void LoggedRows::appendLines(std::uint32_t first, std::uint32_t count, std::string& out) const {
    const std::uint32_t blockRows = pyramid_->blockRows();
    // In 64 bits, as first + count may exceed 32. A `first` past the last row appends nothing.
    std::uint64_t row = first;
    const std::uint64_t end =
        std::min<std::uint64_t>(std::uint64_t{first} + count, pyramid_->rowCount());
    // With blocks of 1024, rows 1000 to 1099 come as 1000 to 1023 from block 0, then 1024 to 1099
    // from block 1. If a later block raises an error, `out` keeps the lines already appended.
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
