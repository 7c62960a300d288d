#pragma once
// The running charge's rows for a zoomed chart, back to its first frame:
// fed on the logging thread with every row the log appends and the bytes it
// writes, asked on another (the window's) at the same time.
//
// Its answers are those a pyramid made from the rows appended so far and the
// gaps noted so far would give (lod_pyramid.h), rows not yet in the file
// included: a chart draws the same picture live as from the finished log.
//
// For the rows in the file it keeps only the summaries of their blocks and
// where their bytes lie, and reads single rows back from the CSV, checking
// them; the rows not yet written, and those of a block not yet wholly
// written, it keeps in memory. A query holds the lock the feeding takes only
// to copy where things stand, never while it reads the file.
//
// Feeding never throws. Rows that cannot be a log's (a Test Time that goes
// back or is no number, bytes that are not the rows appended, a file that
// falls far behind its rows) stop it: it forgets the charge and its queries
// raise a LodError saying why, until the next charge. A CSV that cannot be
// read back raises LodError, one that changed LodStaleError; the caller then
// draws what it has without the log.

#include "charger/charge_row.h"
#include "lod/lod_format.h"
#include "lod/lod_source.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace brevant {

namespace lod {
struct LiveCharge;
struct LiveView;
} // namespace lod

class LiveLod : public LodSource {
  public:
    // Raises LodError for a block size out of kLodMinBlockRows..kLodMaxBlockRows.
    explicit LiveLod(std::uint32_t blockRows = kLodDefaultBlockRows);
    ~LiveLod() override;
    LiveLod(const LiveLod&) = delete;
    LiveLod& operator=(const LiveLod&) = delete;

    // The logging thread's side, in the order of the log.
    // A new log starts at `csv`: the old charge is forgotten.
    void newCharge(const std::filesystem::path& csv);
    // The log appended this row; it is not in the file yet.
    void appendRow(const ChargeRow& row);
    // These bytes are now in the CSV at `offset`: whole lines, each piece
    // right after the one before, the one at 0 starting with the header
    // line; they are the rows appended before, in their order.
    void written(std::uint64_t offset, std::string_view bytes);
    // A gap of the charge, before the rows after it (the rows up to its
    // start stay before it).
    void noteGap(const ChargeGap& gap);

    // Any thread, at any time.
    std::uint32_t rowCount() const override;
    double firstTime() const override;
    double lastTime() const override;
    std::vector<ChargeGap> gaps() const override;
    std::vector<LodColumn> columns(LodChannel channel, double from, double to,
                                   std::uint32_t pixelColumns) const override;
    LodRows rows(double from, double to, std::size_t limit) const override;

    // The bytes its summaries and rows take, for the benchmark.
    std::size_t memoryBytes() const;

  private:
    lod::LiveView view() const;
    // The logging thread's: whether the charge is still followed, and
    // giving it up.
    bool feeding() const;
    void giveUp(const std::string& why);

    const std::uint32_t blockRows_;
    // The charge and its tail are only replaced or changed under the lock;
    // the parts a view points at are only ever appended to.
    mutable std::mutex mutex_;
    std::unique_ptr<lod::LiveCharge> charge_;
};

} // namespace brevant
