/*
 * Decides whether the bytes of a pyramid hold together and whether they belong to the log at hand.
 * readPyramidBytes() goes from header, trailer and checksum to the sizes, then decodes the records
 * into Data and holds the blocks, levels and gaps against each other. checkAgainstLog() needs that
 * filled Data and compares it with the CSV and the sidecar's gaps. Both return nothing when all
 * fits, and otherwise the first failure found, whose problem tells an unfinished, damaged, stale
 * or unreadable file apart.
 */
#include "pyramid_check.h"

#include "crc32c.h"
#include "lod_charts_section.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace brevant::lod {
namespace {

constexpr char kMagicStart[] = "BRVNTLOD";

// Checks no bounds: callers must have compared the offset with the size first.
const unsigned char* at(std::string_view bytes, std::uint64_t offset) {
    return reinterpret_cast<const unsigned char*>(bytes.data()) + offset;
}

bool finite(double v) {
    return std::isfinite(v);
}

// What is wrong with a channel of block `b`, or nothing.
const char* channelProblem(const ChannelSummary& s, const BlockSummary& b) {
    if (!s.present) {
        return nullptr;
    }
    // Comes before the comparisons, which an infinite greatest value would pass.
    if (!finite(s.first) || !finite(s.min) || !finite(s.max) || !finite(s.last)) {
        return "a value is no number";
    }
    if (!(s.min <= s.first && s.first <= s.max && s.min <= s.last && s.last <= s.max)) {
        return "its values lie outside their least and greatest";
    }
    // The first value's row is the earliest and the last value's the latest, with the other two
    // between them. For rows 100 to 199 endRow() is 200, so the last may be at 199 at most.
    if (s.firstRow < b.firstRow || s.minRow < s.firstRow || s.maxRow < s.firstRow ||
        s.lastRow < s.minRow || s.lastRow < s.maxRow || s.lastRow >= b.endRow()) {
        return "the rows of its values lie outside it";
    }
    return nullptr;
}

// Level 0's blocks cover the rows one after the other, B at a time, and
// their bytes cover the CSV after its header, each row at least the
// shortest a row can be and at most the longest.
const char* level0Problem(const LodPyramid::Data& data) {
    const std::vector<BlockSummary>& blocks = data.levels.front();
    const std::uint64_t rows = data.trailer.rowCount;
    const std::uint64_t b = data.header.blockRows;
    for (std::size_t j = 0; j < blocks.size(); ++j) {
        const BlockSummary& block = blocks[j];
        // With 1000 rows in blocks of 300 the blocks start at 0, 300, 600 and 900, and the last
        // has 100 rows. The number of blocks follows from the row count, so rows - j * b cannot
        // wrap.
        if (block.firstRow != j * b || block.rowCount != std::min<std::uint64_t>(b, rows - j * b)) {
            return "its blocks do not follow the rows";
        }
        // A block keeps only its start; its bytes end where the next block begins, or at
        // coveredBytes for the last.
        const std::uint64_t end =
            j + 1 < blocks.size() ? blocks[j + 1].byteOffset : data.trailer.coveredBytes;
        // The order of the ends is tested before the subtraction, which would wrap. A block of 100
        // rows needs at least 1800 bytes.
        if ((j == 0 && block.byteOffset != data.header.csvHeaderBytes) || end < block.byteOffset ||
            end - block.byteOffset < kMinRowBytes * block.rowCount ||
            end - block.byteOffset > kLodMaxLineBytes * block.rowCount) {
            return "its blocks' offsets do not fit the log";
        }
        // Blocks may share a time where they meet. LodPyramid::rows() searches by lastTime and so
        // needs the times never to fall.
        if (!finite(block.firstTime) || !finite(block.lastTime) ||
            block.firstTime > block.lastTime ||
            (j > 0 && blocks[j - 1].lastTime > block.firstTime)) {
            return "its Test Times go back";
        }
        if (block.hasCapacity && (!finite(block.firstCapacity) || !finite(block.lastCapacity))) {
            return "a capacity is no number";
        }
        for (const ChannelSummary& channel : block.channels) {
            if (const char* problem = channelProblem(channel, block)) {
                return problem;
            }
        }
    }
    return nullptr;
}

// The levels above are exactly what their blocks below make.
bool upperLevelsFit(const LodPyramid::Data& data) {
    // Encoded records are compared instead of the structs, whose padding memcmp must not see.
    unsigned char stored[kBlockBytes];
    unsigned char made[kBlockBytes];
    // Level 0 is checked on its own before this, so each level is held against one that has
    // already passed.
    for (std::size_t level = 1; level < data.levels.size(); ++level) {
        const std::vector<BlockSummary>& below = data.levels[level - 1];
        for (std::size_t i = 0; i < data.levels[level].size(); ++i) {
            const std::size_t first = i * kLodFanout;
            // The last parent takes what is left: over 100 blocks, parent 6 starts at block 96 and
            // has 4 children.
            const std::size_t count = std::min<std::size_t>(kLodFanout, below.size() - first);
            encodeBlock(data.levels[level][i], stored);
            encodeBlock(summarizeChildren({below.data() + first, count}), made);
            if (std::memcmp(stored, made, kBlockBytes) != 0) {
                return false;
            }
        }
    }
    return true;
}

const char* gapsProblem(const LodPyramid::Data& data) {
    const std::uint32_t rows = data.trailer.rowCount;
    for (std::size_t i = 0; i < data.gaps.size(); ++i) {
        const GapEntry& gap = data.gaps[i];
        // A row equal to the row count is allowed, for a gap after the last row. Equal entries
        // next to each other pass too, since gapOrder() is strict.
        if (gap.row > rows || !finite(gap.start) || !finite(gap.end) ||
            (i > 0 && gapOrder(gap, data.gaps[i - 1]))) {
            return "its gaps are out of order";
        }
    }
    if (data.levels.empty()) {
        return nullptr;
    }
    const std::vector<BlockSummary>& blocks = data.levels.front();
    // The flags as the gap table would set them: first for a gap before the block, second for one
    // inside it.
    std::vector<std::pair<bool, bool>> flags(blocks.size());
    for (const GapEntry& gap : data.gaps) {
        // A gap after the last row belongs to no block and sets no flag.
        if (gap.row < rows) {
            // With 100 rows a block, a gap at row 200 lies before block 2, and one at row 250
            // inside it.
            const std::uint32_t j = gap.row / data.header.blockRows;
            (gap.row == blocks[j].firstRow ? flags[j].first : flags[j].second) = true;
        }
    }
    for (std::size_t j = 0; j < blocks.size(); ++j) {
        // Fails both ways: for a flag without a gap in the table, and for a gap without its flag.
        if (flags[j] != std::pair(blocks[j].gapBefore, blocks[j].gapInside)) {
            return "its blocks' gaps are not those of its gap table";
        }
    }
    return nullptr;
}

std::vector<std::pair<double, double>> gapTimes(const std::vector<ChargeGap>& gaps) {
    std::vector<std::pair<double, double>> times;
    for (const ChargeGap& gap : gaps) {
        // A gap without finite times is left out, as gapsProblem() lets no such entry into a
        // pyramid.
        if (finite(gap.start) && finite(gap.end)) {
            times.emplace_back(gap.start, gap.end);
        }
    }
    std::sort(times.begin(), times.end());
    return times;
}

} // namespace

std::uint64_t largestPyramidOf(std::uint64_t csvBytes) {
    // The most blocks come from the shortest rows in the smallest blocks: 1,800,000 bytes hold at
    // most 100,000 rows. The 1 makes up for rounding down.
    const std::uint64_t level0 = csvBytes / kMinRowBytes / kLodMinBlockRows + 1;
    // Each level has about a sixteenth of the blocks below it, so all the upper ones together come
    // to about a fifteenth of level 0. Doubling it and adding 8 leaves room for their rounding up.
    return kHeaderBytes + kTrailerBytes + kBlockBytes * (2 * level0 + 8) +
           std::uint64_t{kGapBytes} * kMaxGaps + largestChartsSection();
}

std::optional<CheckFailure> readPyramidBytes(std::string_view bytes, LodPyramid::Data& data) {
    auto failure = [&](LodProblem problem, const std::string& what) {
        return CheckFailure{problem, data.name + ": " + what};
    };
    const std::string_view magic(kMagicStart, 8);
    if (bytes.size() < kHeaderBytes) {
        // Its writer stopped before its header was whole.
        if (magic.substr(0, bytes.size()) == bytes.substr(0, 8)) {
            // An empty file ends up here too, since nothing of it contradicts the magic.
            return failure(LodProblem::Unfinished, "it was never finished");
        }
        return failure(LodProblem::Damaged, "it is no level-of-detail file");
    }
    if (auto problem = decodeHeader(at(bytes, 0), data.header)) {
        return failure(LodProblem::Damaged, *problem);
    }
    // The header's own checksum has matched by now, so a difference here means another kind of log
    // and not damage.
    if (data.header.csvHeaderBytes != headerFor(data.header.blockRows).csvHeaderBytes ||
        data.header.csvHeaderCrc != headerFor(data.header.blockRows).csvHeaderCrc) {
        return failure(LodProblem::Stale, "it was made for a log of another header");
    }
    if (bytes.size() < kHeaderBytes + kTrailerBytes) {
        return failure(LodProblem::Unfinished, "it was never finished");
    }
    const std::uint64_t trailerAt = bytes.size() - kTrailerBytes;
    if (auto problem = decodeTrailer(at(bytes, trailerAt), data.trailer)) {
        // The kind is told from decodeTrailer()'s wording, so the two texts must stay the same.
        const bool unfinished = *problem == "it was never finished";
        return failure(unfinished ? LodProblem::Unfinished : LodProblem::Damaged, *problem);
    }
    // Covers everything up to the checksum's own field, the trailer's first 52 bytes included.
    // Only the magic comes after it.
    if (crc32cOf(bytes.substr(0, trailerAt + kTrailerCrcAt)) != data.trailer.fileCrc) {
        return failure(LodProblem::Damaged, "its checksum does not match");
    }

    const LodTrailer& t = data.trailer;
    const std::vector<std::uint32_t> counts = levelBlockCounts(t.rowCount, data.header.blockRows);
    std::uint64_t blocks = 0;
    for (const std::uint32_t n : counts) {
        blocks += n;
    }
    // The loops below step through the bytes without asking for their end, so the size must fit
    // exactly. The limits on the gaps and charts come first and keep the sum from overflowing.
    if (t.levelCount != counts.size() || t.gapCount > kMaxGaps ||
        t.chartsBytes > largestChartsSection() ||
        bytes.size() != kHeaderBytes + kBlockBytes * blocks +
                            std::uint64_t{kGapBytes} * t.gapCount + t.chartsBytes + kTrailerBytes) {
        return failure(LodProblem::Damaged, "its size does not fit its rows");
    }
    // csvBytes is compared with coveredBytes before the subtraction, which would wrap. What
    // follows the rows is at most one torn line.
    if (t.coveredBytes < data.header.csvHeaderBytes + kMinRowBytes * t.rowCount ||
        t.csvBytes < t.coveredBytes || t.csvBytes - t.coveredBytes > kLodMaxLineBytes) {
        return failure(LodProblem::Damaged, "its rows do not fit the log's size");
    }

    // Runs through the blocks from level 0 up, then the gap table, and then stands at the charts.
    std::uint64_t offset = kHeaderBytes;
    data.levels.assign(counts.size(), {});
    for (std::size_t level = 0; level < counts.size(); ++level) {
        data.levels[level].reserve(counts[level]);
        for (std::uint32_t i = 0; i < counts[level]; ++i, offset += kBlockBytes) {
            const auto block = decodeBlock(at(bytes, offset));
            if (!block) {
                return failure(LodProblem::Damaged, "a block is damaged");
            }
            data.levels[level].push_back(*block);
        }
    }
    data.gaps.clear();
    for (std::uint32_t i = 0; i < t.gapCount; ++i, offset += kGapBytes) {
        const auto gap = decodeGap(at(bytes, offset));
        if (!gap) {
            return failure(LodProblem::Damaged, "a gap is damaged");
        }
        data.gaps.push_back(*gap);
    }
    bool kept = false;
    bool valid = false;
    data.charts = decodeCharts(bytes.substr(offset, t.chartsBytes), kept, valid);
    // Only valid decides. A pyramid may have no charts, and charts() then gives null.
    if (!valid) {
        return failure(LodProblem::Damaged, "its charts are damaged");
    }
    // Without rows there is no level, and level0Problem() takes the first one.
    if (!counts.empty()) {
        if (const char* problem = level0Problem(data)) {
            return failure(LodProblem::Damaged, problem);
        }
        if (!upperLevelsFit(data)) {
            return failure(LodProblem::Damaged, "its levels do not sum up the blocks below");
        }
    }
    // After the blocks, because it finds a gap's block by dividing by blockRows and compares with
    // its firstRow.
    if (const char* problem = gapsProblem(data)) {
        return failure(LodProblem::Damaged, problem);
    }
    return std::nullopt;
}

std::optional<CheckFailure> checkAgainstLog(const LodPyramid::Data& data,
                                            const std::vector<ChargeGap>& gaps) {
    auto stale = [&](const std::string& what) {
        return CheckFailure{LodProblem::Stale, data.csvName + " changed since its pyramid " +
                                                   data.name + " was made: " + what};
    };
    try {
        const std::uint64_t size = data.csv->size();
        // The size costs least to compare and finds a log that has grown, before any of it is
        // read.
        if (size != data.trailer.csvBytes) {
            return stale("it has " + std::to_string(size) + " bytes, not " +
                         std::to_string(data.trailer.csvBytes));
        }
        std::string bytes(data.header.csvHeaderBytes, '\0');
        if (!data.csv->read(0, bytes.size(), bytes.data()) ||
            crc32cOf(bytes) != data.header.csvHeaderCrc) {
            return stale("its header differs");
        }
        // At most one line long, as readPyramidBytes() made sure. Without a torn line this reads
        // nothing and compares the checksum of no bytes.
        bytes.assign(data.trailer.csvBytes - data.trailer.coveredBytes, '\0');
        if (!data.csv->read(data.trailer.coveredBytes, bytes.size(), bytes.data()) ||
            crc32cOf(bytes) != data.trailer.tailCrc) {
            return stale("its torn last line differs");
        }
        // The ends of the rows: a log replaced by another of the same size
        // shows there. Every other block is checked when it is read.
        if (!data.levels.empty()) {
            // The bytes returned are not needed: the call is made for its check, which throws when
            // they differ. A log of one block has it read twice.
            blockBytes(data, 0);
            blockBytes(data, static_cast<std::uint32_t>(data.levels.front().size() - 1));
        }
    } catch (const LodStaleError& e) {
        return CheckFailure{LodProblem::Stale, e.message()};
    } catch (const LodError& e) {
        return CheckFailure{LodProblem::Unreadable, e.message()};
    }
    std::vector<std::pair<double, double>> made;
    for (const GapEntry& gap : data.gaps) {
        made.emplace_back(gap.start, gap.end);
    }
    // The table is in the order of its rows, so both sides are sorted by time before they are
    // compared. The rows of the gaps are not compared here.
    std::sort(made.begin(), made.end());
    const std::vector<std::pair<double, double>> told = gapTimes(gaps);
    // Given both ends, equal() also fails when the numbers of gaps differ. The times must match
    // bit for bit, so 0.0 and -0.0 count as different.
    const bool same =
        std::equal(made.begin(), made.end(), told.begin(), told.end(),
                   [](const auto& a, const auto& b) { return std::memcmp(&a, &b, sizeof a) == 0; });
    if (!same) {
        return CheckFailure{LodProblem::Stale,
                            data.name + ": the sidecar's gaps are not those it was made with"};
    }
    return std::nullopt;
}

} // namespace brevant::lod
