// LiveLod fed on the logging thread: every row summarised into its block
// as it is appended, the blocks closed up the levels as they fill, and the
// bytes written placed block by block, each row checked against the one
// appended. The lock is taken for the few stores a view copies.

#include "lod/live_lod.h"

#include "chargelog/csv_format.h"
#include "live_lod_charge.h"
#include "lod_line.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace brevant {

using lod::BlockSummary;
using lod::GapEntry;
using lod::LiveCharge;
using lod::LiveView;
using lod::LodSample;
using lod::PendingGap;

namespace {

// Must give what readRowLine() gives for the same row's line, as written() compares the two: hence
// the time rounded to the millisecond and the non-finite values left out.
LodSample sampleOf(const ChargeRow& row) {
    LodSample sample;
    sample.time = roundToMillisecond(row.testTime);
    // By LodChannel. A value that is no number is written as an empty cell.
    const std::optional<double>* values[kLodChannelCount] = {&row.current, &row.voltage,
                                                             &row.thermistorVoltage};
    for (int c = 0; c < kLodChannelCount; ++c) {
        if (values[c]->has_value() && std::isfinite(**values[c])) {
            sample.values[c] = **values[c];
            // One bit a channel: a row with a current and a thermistor voltage but no voltage gets
            // bits 0 and 2, which is 5.
            sample.present |= static_cast<std::uint8_t>(1u << c);
        }
    }
    if (row.chargingCapacity && std::isfinite(*row.chargingCapacity)) {
        sample.capacity = *row.chargingCapacity;
        sample.present |= LodSample::kCapacityPresent;
    }
    return sample;
}

// Exact comparison, but only of values that are present; the presence bits are compared first, so
// testing those of `a` is enough.
bool sameSample(const LodSample& a, const LodSample& b) {
    if (a.time != b.time || a.present != b.present) {
        return false;
    }
    for (int c = 0; c < kLodChannelCount; ++c) {
        if ((a.present & (1u << c)) != 0 && a.values[c] != b.values[c]) {
            return false;
        }
    }
    return (a.present & LodSample::kCapacityPresent) == 0 || a.capacity == b.capacity;
}

std::string rowName(std::uint64_t row) {
    return "row " + std::to_string(row + 1);
}

// The full level-0 block filling now closes, and every block above that
// it fills in turn.
void closeBlock(LiveCharge& charge) {
    // Leaves open[0] empty for the next row. The caller holds the lock and has called prepare()
    // for each level pushed to here.
    BlockSummary done = std::exchange(charge.open[0], {});
    for (std::size_t level = 0; level + 1 < lod::kLiveMaxLevels; ++level) {
        charge.closed[level].push(done);
        BlockSummary& above = charge.open[level + 1];
        if (above.rowCount == 0) {
            above = done;
        } else {
            above.merge(done);
        }
        // The block above is full once a multiple of the fanout has closed on this level. With a
        // fanout of 16, the 16th level-0 block closes the first level-1 block, while the 17th only
        // starts the next one and returns here.
        if (charge.closed[level].size() % kLodFanout != 0) {
            return;
        }
        done = std::exchange(above, {});
    }
}

std::vector<GapEntry> gapTable(std::vector<GapEntry> placed, const std::vector<PendingGap>& pending,
                               std::uint32_t rowCount) {
    // Those no row came after yet lie after the last one.
    for (const PendingGap& gap : pending) {
        // rowCount is one past the last row's index, so no existing row is marked as following the
        // gap.
        placed.push_back({rowCount, gap.entry.start, gap.entry.end});
    }
    std::sort(placed.begin(), placed.end(), lod::gapOrder);
    return placed;
}

} // namespace

LiveLod::LiveLod(std::uint32_t blockRows) : blockRows_(blockRows) {
    if (blockRows < kLodMinBlockRows || blockRows > kLodMaxBlockRows) {
        throw LodError(std::to_string(blockRows) + " rows a block is out of range");
    }
}

LiveLod::~LiveLod() = default;

// Also the way back after giveUp(): the new charge has no failure, so feeding() is true again.
void LiveLod::newCharge(const std::filesystem::path& csv) {
    auto charge = std::make_unique<LiveCharge>();
    charge->csv = csv;
    {
        const std::lock_guard lock(mutex_);
        std::swap(charge_, charge);
    }
    // The old charge's blocks and rows go here, not under the lock.
}

// Swaps in an empty charge with only the path and the reason, so later rows and bytes are ignored
// until newCharge(). The old charge is destroyed on return, after the lock is released as `failed`
// was declared first. A caller's reference to it then dangles, so callers must return at once.
void LiveLod::giveUp(const std::string& why) {
    auto failed = std::make_unique<LiveCharge>();
    failed->csv = charge_->csv;
    failed->failure = charge_->csv.string() + ": " + why;
    const std::lock_guard lock(mutex_);
    std::swap(charge_, failed);
}

bool LiveLod::feeding() const {
    // The logging thread alone replaces the charge: it reads it unlocked.
    return charge_ && charge_->failure.empty();
}

// All checks and prepare() calls come before the lock, so a view waits only for the stores.
// Nothing of the charge's rows or blocks has changed when a check gives up.
void LiveLod::appendRow(const ChargeRow& row) {
    if (!feeding()) {
        return;
    }
    LiveCharge& charge = *charge_;
    const LodSample sample = sampleOf(row);
    if (!std::isfinite(row.testTime)) {
        return giveUp(rowName(charge.rowCount) + " has no Test Time");
    }
    // Equal times are accepted; only a step back ends the feeding.
    if (charge.rowCount > 0 && sample.time < charge.lastTime) {
        return giveUp("the Test Time of " + rowName(charge.rowCount) + " goes back");
    }
    if (charge.rowCount == std::numeric_limits<std::uint32_t>::max()) {
        return giveUp("the log has more rows than a pyramid holds");
    }
    // written() never lets writtenRows pass rowCount, so the difference cannot wrap.
    if (charge.rowCount - charge.writtenRows >= lod::kLiveMaxUnwrittenRows) {
        return giveUp("its file is " + std::to_string(charge.rowCount - charge.writtenRows) +
                      " rows behind the charge");
    }
    lod::LiveRow live{sample, row};
    charge.rows.prepare();
    // With 64 rows a block, the row that finds 63 in open[0] closes it.
    const bool closes = charge.open[0].rowCount + 1 == blockRows_;
    // The levels the closing block fills.
    for (std::size_t level = 0; closes && level < lod::kLiveMaxLevels; ++level) {
        charge.closed[level].prepare();
        // Foresees closeBlock()'s path: with a fanout of 16 and 15 blocks closed on a level, this
        // one fills the block above, so the next level is prepared too; with 14 the loop stops.
        if ((charge.closed[level].size() + 1) % kLodFanout != 0) {
            break;
        }
    }
    const std::lock_guard lock(mutex_);
    // `pending` is sorted, so looking at the front is enough. The comparison is strict: a gap
    // starting at 12.0 is not placed by a row at 12.0 but by the next later one, whose index it
    // gets.
    while (!charge.pending.empty() && charge.pending.front().placedAfter < sample.time) {
        GapEntry gap = charge.pending.front().entry;
        gap.row = charge.rowCount;
        charge.placed.push_back(gap);
        charge.pending.erase(charge.pending.begin());
    }
    charge.open[0].addRow(sample, charge.rowCount);
    charge.rows.push(std::move(live));
    if (charge.rowCount == 0) {
        charge.firstTime = sample.time;
    }
    charge.lastTime = sample.time;
    // Only now, since until here rowCount was the index of the row being added.
    ++charge.rowCount;
    // Under the same lock as the row, so a view never meets a full block still open.
    if (closes) {
        closeBlock(charge);
    }
}

// Takes whole lines only, in file order and after their rows were appended. Each line is parsed
// and compared with the row in memory, and any difference gives the charge up. The offsets and
// writtenRows belong to the logging thread and change without the lock.
void LiveLod::written(std::uint64_t offset, std::string_view bytes) {
    if (!feeding()) {
        return;
    }
    LiveCharge& charge = *charge_;
    // The first piece must hold the whole header, with or without rows behind it; a shorter one
    // fails the comparison.
    if (offset == 0 && charge.nextOffset == 0) {
        const std::string header = csvHeaderLine();
        if (bytes.substr(0, header.size()) != header) {
            return giveUp("the log does not start with the charge log's header");
        }
        bytes.remove_prefix(header.size());
        offset = header.size();
        charge.nextOffset = offset;
    }
    if (offset != charge.nextOffset) {
        return giveUp("the bytes written at " + std::to_string(offset) +
                      " do not follow those before, at " + std::to_string(charge.nextOffset));
    }
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        if (end == std::string_view::npos || end >= kLodMaxLineBytes) {
            return giveUp(rowName(charge.writtenRows) + " of the file is not whole");
        }
        // Also keeps the index into `rows` below within the rows appended.
        if (charge.writtenRows == charge.rowCount) {
            return giveUp("the file has more rows than the charge, from " +
                          rowName(charge.writtenRows));
        }
        const std::string_view line = bytes.substr(0, end + 1);
        LodSample sample;
        // readRowLine() returns null for a line that reads well. It gets the line without its
        // newline.
        if (lod::readRowLine(line.substr(0, end), sample) != nullptr ||
            !sameSample(sample, charge.rows[charge.writtenRows].sample)) {
            return giveUp(rowName(charge.writtenRows) + " of the file is not the one appended");
        }
        if (charge.writtenRows % blockRows_ == 0) {
            charge.blockOffset = charge.nextOffset;
            charge.blockCrc = {};
        }
        // The newline is part of the checksum, which covers the block's bytes exactly as they lie
        // in the file.
        charge.blockCrc.update(line);
        charge.nextOffset += line.size();
        ++charge.writtenRows;
        bytes.remove_prefix(line.size());
        // For example, with 4 rows a block, lines of 30 bytes and a header of 100, the fourth row
        // brings nextOffset to 220 and the first block is placed at 100 with 120 bytes.
        if (charge.writtenRows % blockRows_ == 0) {
            const lod::BlockPlace place{
                charge.blockOffset,
                static_cast<std::uint32_t>(charge.nextOffset - charge.blockOffset),
                charge.blockCrc.value()};
            charge.places.prepare();
            const std::lock_guard lock(mutex_);
            // The place is added and the rows dropped under one lock, so a view finds a block's
            // rows in the file or in memory, never in neither.
            charge.places.push(place);
            charge.rows.dropBefore(charge.writtenRows);
        }
    }
}

void LiveLod::noteGap(const ChargeGap& gap) {
    // A gap without finite ends is dropped, but the charge goes on.
    if (!feeding() || !std::isfinite(gap.start) || !std::isfinite(gap.end)) {
        return;
    }
    // Rounded like the rows' times, so that appendRow() compares like with like; the entry keeps
    // the exact ends. Its row stays 0 until appendRow() or gapTable() sets it.
    const PendingGap pending{roundToMillisecond(gap.start), {0, gap.start, gap.end}};
    const std::lock_guard lock(mutex_);
    std::vector<PendingGap>& gaps = charge_->pending;
    // Keeps `pending` sorted as appendRow() needs it; gaps with equal starts stay in the order
    // they were noted.
    const auto at =
        std::upper_bound(gaps.begin(), gaps.end(), pending, [](const auto& a, const auto& b) {
            return a.placedAfter < b.placedAfter;
        });
    gaps.insert(at, pending);
}

// Copies the charge's state under the lock and does the merging and sorting after it, on the
// copies. Without a charge the view has no levels and no rows.
LiveView LiveLod::view() const {
    LiveView view;
    view.blockRows = blockRows_;
    std::array<BlockSummary, lod::kLiveMaxLevels> open;
    std::vector<PendingGap> pending;
    {
        const std::lock_guard lock(mutex_);
        if (!charge_) {
            return view;
        }
        const LiveCharge& charge = *charge_;
        view.failure = charge.failure;
        view.csv = charge.csv;
        view.rowCount = charge.rowCount;
        view.firstTime = charge.firstTime;
        view.lastTime = charge.lastTime;
        const std::size_t levels = lod::levelBlockCounts(charge.rowCount, blockRows_).size();
        for (std::size_t level = 0; level < levels; ++level) {
            view.closed.push_back(charge.closed[level].view());
        }
        open = charge.open;
        view.places = charge.places.view();
        view.rows = charge.rows.view();
        view.gaps = charge.placed;
        pending = charge.pending;
    }
    // The last block of each level: the closed blocks of the level below
    // that no closed block holds, and the one filling below.
    std::optional<BlockSummary> below;
    // Goes upwards, as each level's last block takes in the one below. With 4 rows a block, a
    // fanout of 16 and 70 rows, open[0] has 2 rows, open[1] the 4 of the 17th block and open[2]
    // the first 64, so the tails cover 2, 6 and 70 rows.
    for (std::size_t level = 0; level < view.closed.size(); ++level) {
        std::optional<BlockSummary> last;
        if (open[level].rowCount > 0) {
            last = open[level];
        }
        if (level > 0 && below) {
            if (last) {
                // The rows of `below` are the later ones, so they are merged in second.
                last->merge(*below);
            } else {
                last = below;
            }
        }
        view.tail.push_back(last);
        below = last;
    }
    view.gaps = gapTable(std::move(view.gaps), pending, view.rowCount);
    return view;
}

// Zero without a charge and also after giveUp(), whose charge has no rows.
std::uint32_t LiveLod::rowCount() const {
    const std::lock_guard lock(mutex_);
    return charge_ ? charge_->rowCount : 0;
}

double LiveLod::firstTime() const {
    const std::lock_guard lock(mutex_);
    return charge_ ? charge_->firstTime : 0;
}

double LiveLod::lastTime() const {
    const std::lock_guard lock(mutex_);
    return charge_ ? charge_->lastTime : 0;
}

std::vector<ChargeGap> LiveLod::gaps() const {
    std::vector<GapEntry> placed;
    std::vector<PendingGap> pending;
    std::uint32_t rows = 0;
    {
        const std::lock_guard lock(mutex_);
        if (!charge_) {
            return {};
        }
        placed = charge_->placed;
        pending = charge_->pending;
        rows = charge_->rowCount;
    }
    // As a pyramid's file keeps them: when each gap was, not why.
    std::vector<ChargeGap> gaps;
    for (const GapEntry& gap : gapTable(std::move(placed), pending, rows)) {
        gaps.push_back({gap.start, gap.end, {}});
    }
    return gaps;
}

// Counts the vectors by capacity, not size, as that is what they occupy; the open blocks are
// inside sizeof(LiveCharge).
std::size_t LiveLod::memoryBytes() const {
    const std::lock_guard lock(mutex_);
    if (!charge_) {
        return 0;
    }
    std::size_t bytes = sizeof(LiveCharge) + charge_->places.memoryBytes() +
                        charge_->rows.memoryBytes() +
                        charge_->placed.capacity() * sizeof(GapEntry) +
                        charge_->pending.capacity() * sizeof(PendingGap);
    for (const lod::BlockChunks& level : charge_->closed) {
        bytes += level.memoryBytes();
    }
    return bytes;
}

} // namespace brevant
