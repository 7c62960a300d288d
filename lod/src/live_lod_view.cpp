// The rows of one level-0 block for a query: read back from the CSV at the
// place the block's bytes were written, checked against their checksum, or
// from memory for a block not wholly in the file yet.

#include "chargelog/csv_format.h"
#include "live_lod_charge.h"
#include "lod_line.h"

#include <algorithm>

namespace brevant::lod {

// An empty text means no failure; the queries call this before they look at any block.
void LiveView::throwIfFailed() const {
    if (!failure.empty()) {
        throw LodError(failure);
    }
}

void LiveView::throwStale(std::uint32_t block, const std::string& what) const {
    // Rows are counted from 1 without the header: block 2 of 1000-row blocks gives row 2001. The
    // block number is widened first, so the product cannot wrap at 32 bits.
    throw LodStaleError(csv.string() + " changed while its charge ran: the rows from " +
                        std::to_string(std::uint64_t{block} * blockRows + 1) + " " + what);
}

std::string LiveView::blockBytes(std::uint32_t block) const {
    // Opened for the first block needed from disk and kept for later ones, so a query answered
    // from memory opens nothing here.
    if (!file) {
        file = openLodCsvFile(csv);
    }
    const BlockPlace& place = places[block];
    std::string bytes(place.bytes, '\0');
    // The size is the one noted for the block, so a file cut short fails here, and other bytes at
    // the same place fail the checksum below.
    if (!file->read(place.offset, bytes.size(), bytes.data())) {
        throwStale(block, "are no longer there");
    }
    if (crc32cOf(bytes) != place.crc) {
        throwStale(block, "differ");
    }
    return bytes;
}

void LiveView::blockSamples(std::uint32_t block, std::vector<LodSample>& samples) const {
    samples.clear();
    const BlockSummary& summary = this->block(0, block);
    // `places` covers the blocks from the front, so a number past its end means rows still held in
    // memory.
    if (block >= places.size()) {
        for (std::uint32_t row = summary.firstRow; row < summary.endRow(); ++row) {
            samples.push_back(rows[row].sample);
        }
        return;
    }
    const std::string bytes = blockBytes(block);
    for (std::size_t from = 0; from < bytes.size();) {
        const std::size_t end = bytes.find('\n', from);
        LodSample sample;
        // The checksum matched: they read as when they were written.
        if (end == std::string::npos ||
            readRowLine({bytes.data() + from, end - from}, sample) != nullptr) {
            throwStale(block, "do not read");
        }
        samples.push_back(sample);
        from = end + 1;
    }
    // The count is compared first, then the outer times, so the samples agree with the summary by
    // which the query chose the block.
    if (samples.size() != summary.rowCount || samples.front().time != summary.firstTime ||
        samples.back().time != summary.lastTime) {
        throwStale(block, "do not read");
    }
}

void LiveView::blockChargeRows(std::uint32_t block, std::vector<ChargeRow>& out) const {
    out.clear();
    const BlockSummary& summary = this->block(0, block);
    auto refuse = [&](std::uint32_t row) {
        throw LodError(csv.string() + ", line " + std::to_string(std::uint64_t{row} + 2) +
                       ": the row is not that of a charge log");
    };
    if (block >= places.size()) {
        // As the log's reader will read them once written.
        std::string line;
        for (std::uint32_t row = summary.firstRow; row < summary.endRow(); ++row) {
            line.clear();
            appendCsvRow(line, rows[row].row);
            std::optional<ChargeRow> read = parseCsvRow(line);
            if (!read) {
                refuse(row);
            }
            out.push_back(std::move(*read));
        }
        return;
    }
    const std::string bytes = blockBytes(block);
    std::uint32_t row = summary.firstRow;
    for (std::size_t from = 0; from < bytes.size(); ++row) {
        const std::size_t end = bytes.find('\n', from);
        std::optional<ChargeRow> read =
            end == std::string::npos
                ? std::nullopt
                : parseCsvRow(std::string_view(bytes).substr(from, end - from));
        // A missing "\n" ends here too: refuse() throws, so the step past `end` is not reached
        // with npos, which would wrap to 0 and start the block again.
        if (!read) {
            refuse(row);
        }
        out.push_back(std::move(*read));
        from = end + 1;
    }
}

// Finds an entry with exactly this row; the zeros are filler, since the comparison looks at `row`
// alone. `gaps` must be in ascending order of row.
bool LiveView::gapBefore(std::uint32_t row) const {
    return std::binary_search(gaps.begin(), gaps.end(), GapEntry{row, 0, 0},
                              [](const GapEntry& a, const GapEntry& b) { return a.row < b.row; });
}

} // namespace brevant::lod
