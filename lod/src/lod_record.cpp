/*
 * Sums rows up into blocks and blocks into the blocks above, and turns blocks, header, gaps and
 * trailer into records of fixed size and back. addRow() takes the rows of a block one at a time,
 * summarizeChildren() folds finished blocks into their parent, and the encoders write the results
 * into buffers the caller provides. The decoders refuse flags they do not know and bytes that
 * should be zero but are not. Whether the values of a block agree with one another is not asked
 * here.
 */
#include "lod_record.h"

#include "chargelog/csv_format.h"
#include "crc32c.h"
#include "lod_bytes.h"

#include <algorithm>
#include <cstring>
#include <tuple>

namespace brevant::lod {
namespace {

constexpr char kHeaderMagic[8] = {'B', 'R', 'V', 'N', 'T', 'L', 'O', 'D'};
// The last eight bytes of a whole file. decodeTrailer() takes their absence to mean that the
// writing stopped early.
constexpr char kTrailerMagic[8] = {'D', 'O', 'L', 'T', 'N', 'V', 'R', 'B'};

// Bits 0 to 2: the channel has a value.
constexpr std::uint32_t kCapacityFlag = 1u << 3;
constexpr std::uint32_t kGapBeforeFlag = 1u << 4;
constexpr std::uint32_t kGapInsideFlag = 1u << 5;
constexpr std::uint32_t kKnownFlags = (1u << 6) - 1;

constexpr std::size_t kChannelsAt = 56;
constexpr std::size_t kChannelBytes = 48;
// The fixed fields and the channels must fill a record exactly: 56 + 3 * 48 = 200. Another channel
// changes the size of every block, and with it the format.
static_assert(kChannelsAt + kLodChannelCount * kChannelBytes == kBlockBytes);

bool allZero(const unsigned char* p, std::size_t size) {
    return std::all_of(p, p + size, [](unsigned char b) { return b == 0; });
}

} // namespace

void ChannelSummary::add(double value, std::uint32_t row) {
    // The first value is all four at once. Without this case the zeros of an empty summary would
    // count as its least and greatest.
    if (!present) {
        *this = {true, value, value, value, value, row, row, row, row};
        return;
    }
    // The strict comparisons keep the earliest row of equal values. The values 5, 3, 3, 7 in rows
    // 10 to 13 give the least 3 at row 11 and the greatest 7 at row 13.
    if (value < min) {
        min = value;
        minRow = row;
    }
    if (value > max) {
        max = value;
        maxRow = row;
    }
    last = value;
    lastRow = row;
}

void ChannelSummary::merge(const ChannelSummary& later) {
    if (!later.present) {
        return;
    }
    // Taken over whole, because the code below never touches first and would compare with the
    // zeros of an empty summary.
    if (!present) {
        *this = later;
        return;
    }
    if (later.min < min) {
        min = later.min;
        minRow = later.minRow;
    }
    if (later.max > max) {
        max = later.max;
        maxRow = later.maxRow;
    }
    last = later.last;
    lastRow = later.lastRow;
}

// Leaves byteOffset, csvCrc and the gap flags as they are. Rows must come in order, since each one
// overwrites the last time and capacity.
void BlockSummary::addRow(const LodSample& sample, std::uint32_t row) {
    if (rowCount == 0) {
        firstRow = row;
        firstTime = sample.time;
    }
    ++rowCount;
    lastTime = sample.time;
    if ((sample.present & LodSample::kCapacityPresent) != 0) {
        // The first capacity is that of the first row that has one, which need not be the block's
        // first row.
        if (!hasCapacity) {
            hasCapacity = true;
            firstCapacity = sample.capacity;
        }
        lastCapacity = sample.capacity;
    }
    for (int c = 0; c < kLodChannelCount; ++c) {
        if ((sample.present & (1u << c)) != 0) {
            channels[c].add(sample.values[c], row);
        }
    }
}

void BlockSummary::merge(const BlockSummary& later) {
    // firstRow, firstTime, byteOffset and gapBefore stay, because the earlier block begins the
    // joined one. csvCrc is not joined here but by summarizeChildren().
    rowCount += later.rowCount;
    lastTime = later.lastTime;
    if (later.hasCapacity) {
        if (!hasCapacity) {
            hasCapacity = true;
            firstCapacity = later.firstCapacity;
        }
        lastCapacity = later.lastCapacity;
    }
    // A gap before the later block's first row lies between two rows once the blocks are joined,
    // so it counts as inside.
    gapInside = gapInside || later.gapBefore || later.gapInside;
    for (int c = 0; c < kLodChannelCount; ++c) {
        channels[c].merge(later.channels[c]);
    }
}

BlockSummary summarizeChildren(std::span<const BlockSummary> children) {
    // There must be at least one child. The copy brings the first child's start, offset and
    // gapBefore along; its csvCrc is replaced at the end.
    BlockSummary parent = children.front();
    Crc32c crc;
    unsigned char bytes[4];
    for (std::size_t i = 0; i < children.size(); ++i) {
        if (i > 0) {
            parent.merge(children[i]);
        }
        // The checksum runs over the children's checksums as encoded bytes, in order and with the
        // first child's included, so no row has to be read again.
        putU32(bytes, children[i].csvCrc);
        crc.update(bytes, sizeof bytes);
    }
    parent.csvCrc = crc.value();
    return parent;
}

void encodeBlock(const BlockSummary& b, unsigned char* out) {
    // What is absent must stay zero: decodeBlock() refuses anything else there, and the check of
    // the upper levels compares whole records byte by byte.
    std::memset(out, 0, kBlockBytes);
    putU32(out + 0, b.firstRow);
    putU32(out + 4, b.rowCount);
    putF64(out + 8, b.firstTime);
    putF64(out + 16, b.lastTime);
    putU64(out + 24, b.byteOffset);
    std::uint32_t flags = 0;
    if (b.hasCapacity) {
        flags |= kCapacityFlag;
        putF64(out + 32, b.firstCapacity);
        putF64(out + 40, b.lastCapacity);
    }
    flags |= b.gapBefore ? kGapBeforeFlag : 0u;
    flags |= b.gapInside ? kGapInsideFlag : 0u;
    for (int c = 0; c < kLodChannelCount; ++c) {
        const ChannelSummary& s = b.channels[c];
        if (!s.present) {
            continue;
        }
        flags |= 1u << c;
        // Channel 1 starts at byte 56 + 48 = 104 and channel 2 at 152, whether or not the channels
        // before them have values.
        unsigned char* p = out + kChannelsAt + kChannelBytes * c;
        putF64(p + 0, s.first);
        putF64(p + 8, s.min);
        putF64(p + 16, s.max);
        putF64(p + 24, s.last);
        putU32(p + 32, s.firstRow);
        putU32(p + 36, s.minRow);
        putU32(p + 40, s.maxRow);
        putU32(p + 44, s.lastRow);
    }
    // Written after the loop, which adds a bit for each channel that has a value.
    putU32(out + 48, flags);
    putU32(out + 52, b.csvCrc);
}

std::optional<BlockSummary> decodeBlock(const unsigned char* in) {
    const std::uint32_t flags = getU32(in + 48);
    if ((flags & ~kKnownFlags) != 0) {
        return std::nullopt;
    }
    BlockSummary b;
    b.firstRow = getU32(in + 0);
    b.rowCount = getU32(in + 4);
    b.firstTime = getF64(in + 8);
    b.lastTime = getF64(in + 16);
    b.byteOffset = getU64(in + 24);
    b.hasCapacity = (flags & kCapacityFlag) != 0;
    // What is absent is written as zeros: anything else there is damage.
    if (b.hasCapacity) {
        b.firstCapacity = getF64(in + 32);
        b.lastCapacity = getF64(in + 40);
    } else if (!allZero(in + 32, 16)) {
        return std::nullopt;
    }
    b.gapBefore = (flags & kGapBeforeFlag) != 0;
    b.gapInside = (flags & kGapInsideFlag) != 0;
    b.csvCrc = getU32(in + 52);
    for (int c = 0; c < kLodChannelCount; ++c) {
        const unsigned char* p = in + kChannelsAt + kChannelBytes * c;
        ChannelSummary& s = b.channels[c];
        if ((flags & (1u << c)) == 0) {
            if (!allZero(p, kChannelBytes)) {
                return std::nullopt;
            }
            continue;
        }
        s.present = true;
        s.first = getF64(p + 0);
        s.min = getF64(p + 8);
        s.max = getF64(p + 16);
        s.last = getF64(p + 24);
        s.firstRow = getU32(p + 32);
        s.minRow = getU32(p + 36);
        s.maxRow = getU32(p + 40);
        s.lastRow = getU32(p + 44);
    }
    return b;
}

LodHeader headerFor(std::uint32_t blockRows) {
    // The length and checksum of the CSV's header line let a reader tell a log with another header
    // without keeping the line itself.
    const std::string line = csvHeaderLine();
    return {blockRows, line.size(), crc32cOf(line)};
}

void encodeHeader(const LodHeader& header, unsigned char* out) {
    std::memset(out, 0, kHeaderBytes);
    std::memcpy(out, kHeaderMagic, sizeof kHeaderMagic);
    putU32(out + 8, kLodFormatVersion);
    putU32(out + 12, header.blockRows);
    putU32(out + 16, kLodFanout);
    putU32(out + 20, kBlockBytes);
    putU64(out + 24, header.csvHeaderBytes);
    putU32(out + 32, header.csvHeaderCrc);
    // Comes last, as it covers the 60 bytes before it.
    putU32(out + 60, crc32cOf({reinterpret_cast<const char*>(out), 60}));
}

std::optional<std::string> decodeHeader(const unsigned char* in, LodHeader& header) {
    if (std::memcmp(in, kHeaderMagic, sizeof kHeaderMagic) != 0) {
        return "it is no level-of-detail file";
    }
    // The checksum is compared before the version, so that a damaged header is not reported as an
    // unknown version. The fields are read after both, since their places depend on the version.
    if (getU32(in + 60) != crc32cOf({reinterpret_cast<const char*>(in), 60})) {
        return "its header is damaged";
    }
    if (getU32(in + 8) != static_cast<std::uint32_t>(kLodFormatVersion)) {
        return "its format version " + std::to_string(getU32(in + 8)) + " is not known";
    }
    header.blockRows = getU32(in + 12);
    header.csvHeaderBytes = getU64(in + 24);
    header.csvHeaderCrc = getU32(in + 32);
    // header is already filled in by now, so a caller must not use it when a problem is returned.
    if (getU32(in + 16) != kLodFanout || getU32(in + 20) != kBlockBytes ||
        header.blockRows < kLodMinBlockRows || header.blockRows > kLodMaxBlockRows ||
        !allZero(in + 36, 24)) {
        return "its header is damaged";
    }
    return std::nullopt;
}

void encodeGap(const GapEntry& gap, unsigned char* out) {
    // Bytes 4 to 7 separate the row from the two times. They stay zero, and decodeGap() insists on
    // it.
    std::memset(out, 0, kGapBytes);
    putU32(out + 0, gap.row);
    putF64(out + 8, gap.start);
    putF64(out + 16, gap.end);
}

std::optional<GapEntry> decodeGap(const unsigned char* in) {
    if (!allZero(in + 4, 4)) {
        return std::nullopt;
    }
    return GapEntry{getU32(in), getF64(in + 8), getF64(in + 16)};
}

bool gapOrder(const GapEntry& a, const GapEntry& b) {
    return std::tie(a.row, a.start, a.end) < std::tie(b.row, b.start, b.end);
}

void encodeTrailer(const LodTrailer& t, unsigned char* out) {
    std::memset(out, 0, kTrailerBytes);
    putU32(out + 0, t.rowCount);
    putU32(out + 4, t.levelCount);
    putU32(out + 8, t.gapCount);
    putU64(out + 16, t.coveredBytes);
    putU64(out + 24, t.csvBytes);
    putU32(out + 32, t.tailCrc);
    putU64(out + 40, t.chartsBytes);
    // Stored as given. It covers the trailer's first 52 bytes too, so those must be encoded before
    // the checksum can be computed.
    putU32(out + kTrailerCrcAt, t.fileCrc);
    std::memcpy(out + 56, kTrailerMagic, sizeof kTrailerMagic);
}

std::optional<std::string> decodeTrailer(const unsigned char* in, LodTrailer& t) {
    // Looked at first, to tell a file that was cut short from a damaged one. The checksum is only
    // read here; readPyramidBytes() compares it.
    if (std::memcmp(in + 56, kTrailerMagic, sizeof kTrailerMagic) != 0) {
        return "it was never finished";
    }
    if (!allZero(in + 12, 4) || !allZero(in + 36, 4) || !allZero(in + 48, kTrailerCrcAt - 48)) {
        return "its trailer is damaged";
    }
    t.rowCount = getU32(in + 0);
    t.levelCount = getU32(in + 4);
    t.gapCount = getU32(in + 8);
    t.coveredBytes = getU64(in + 16);
    t.csvBytes = getU64(in + 24);
    t.tailCrc = getU32(in + 32);
    t.chartsBytes = getU64(in + 40);
    t.fileCrc = getU32(in + kTrailerCrcAt);
    return std::nullopt;
}

std::vector<std::uint32_t> levelBlockCounts(std::uint32_t rowCount, std::uint32_t blockRows) {
    std::vector<std::uint32_t> counts;
    if (rowCount == 0) {
        return counts;
    }
    // Rounds up by the remainder, as adding blockRows - 1 first could overflow 32 bits. With a
    // fanout of 16, 1000 rows in blocks of 10 give 100, 7 and 1 blocks. blockRows must not be
    // zero.
    std::uint32_t n = rowCount / blockRows + (rowCount % blockRows != 0 ? 1 : 0);
    counts.push_back(n);
    while (n > 1) {
        n = n / kLodFanout + (n % kLodFanout != 0 ? 1 : 0);
        counts.push_back(n);
    }
    return counts;
}

} // namespace brevant::lod
