#pragma once
// Reading a charge log through its pyramid: open it (checked against the
// CSV and the sidecar's gaps, or told why it must be made again), then ask
// for the columns of a chart or for single rows.
//
// Columns. The stretch [from, to] of Test Time is cut into `pixelColumns`
// equal columns; column c starts at columnStart(c) and runs to the next
// one's start, the last one including `to`. Every row in [from, to] is
// summarised in exactly one column, in the order of the rows:
//   - a row goes to the column its Test Time falls in,
//   - except the rows of a level-0 block that lies wholly in [from, to] and
//     whose first and last rows fall in two neighbouring columns: the whole
//     block goes to its first row's column.
// So a column's values are exactly those of its rows (a one-frame spike is
// never lost), and its rows stray at most one block into the next column.
// The answer comes from the coarsest blocks that fall in one column; the CSV
// is read only for a block cut by `from` or `to` and for a level-0 block
// wider than a column (when zoomed in that far).
//
// A gap of the charge lies between two rows (or before the first, or after
// the last): a column says whether one lies just before its first row or
// between two of its rows, and a drawing breaks its line there.
//
// The pyramid keeps its CSV open and reads it as asked, checking the bytes
// of every block it reads: a CSV changed under it raises LodStaleError, and
// the pyramid is to be made again. Queries change nothing and may run on
// several threads at once.

#include "charger/charge_row.h"
#include "lod/lod_charts.h"
#include "lod/lod_format.h"
#include "lod/lod_source.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace brevant {

// The CSV of a log as a pyramid reads it.
class LodCsvSource {
  public:
    virtual ~LodCsvSource() = default;
    virtual std::uint64_t size() const = 0;
    // Exactly `size` bytes from `offset`; false when there are not so many.
    // Raises LodError "Cannot read <file>: <reason>".
    virtual bool read(std::uint64_t offset, std::size_t size, char* out) const = 0;
};

// A log's file, opened as readChargeLog opens it (a link is followed, only a
// regular file is read); raises LodError "Cannot read <file>: <reason>".
std::unique_ptr<LodCsvSource> openLodCsvFile(const std::filesystem::path& csv);
// A log's text in memory.
std::unique_ptr<LodCsvSource> lodCsvText(std::string text);

// Why a pyramid cannot be used: its reason then says so, naming the file.
enum class LodProblem {
    None,
    Missing,    // there is none (or the CSV is missing)
    Unreadable, // it or the CSV cannot be read
    Unfinished, // its writer never finished it
    Damaged,    // its bytes are not those its writer wrote
    Stale,      // it was made from another state of the log or its gaps
};

class LodPyramid;

struct LodOpening {
    std::unique_ptr<LodPyramid> pyramid; // when problem is None
    LodProblem problem = LodProblem::None;
    std::string reason; // e.g. "<file>: it was never finished"
};

class LodPyramid : public LodSource {
  public:
    struct Data;

    // The pyramid lodPathOf(csv), checked against `csv` and the sidecar's `gaps`.
    static LodOpening open(const std::filesystem::path& csv, const std::vector<ChargeGap>& gaps);
    static LodOpening open(const std::filesystem::path& lod, const std::filesystem::path& csv,
                           const std::vector<ChargeGap>& gaps);
    // A pyramid's bytes and its CSV; `name` stands for the pyramid in reasons.
    static LodOpening open(std::string_view lodBytes, std::unique_ptr<LodCsvSource> csv,
                           const std::vector<ChargeGap>& gaps, const std::string& name);

    explicit LodPyramid(std::unique_ptr<Data> data);
    ~LodPyramid() override;
    LodPyramid(const LodPyramid&) = delete;
    LodPyramid& operator=(const LodPyramid&) = delete;

    std::uint32_t rowCount() const override;
    std::uint32_t blockRows() const;
    std::uint32_t levelCount() const;
    double firstTime() const override;
    double lastTime() const override;
    std::vector<ChargeGap> gaps() const override;
    // The recorder's charts at the charge's end; none when they were not
    // kept (a log without its sidecar).
    const LodCharts* charts() const;

    // The start of column `c` of `pixelColumns` over [from, to]: from + (to -
    // from) * c / pixelColumns, never past `to`.
    static double columnStart(double from, double to, std::uint32_t pixelColumns, std::uint32_t c);
    // `pixelColumns` columns, from 1 to kMaxPixelColumns, over [from, to]
    // with from < to, both finite; nothing for a stretch that is not one.
    // Raises LodStaleError when the CSV changed, LodError when it cannot be
    // read.
    std::vector<LodColumn> columns(LodChannel channel, double from, double to,
                                   std::uint32_t pixelColumns) const override;
    static constexpr std::uint32_t kMaxPixelColumns = 1u << 16;

    // The rows with from <= Test Time <= to, at most `limit` of them, read
    // from the CSV through the blocks' offsets. Raises as columns() does,
    // and LodError "<csv>, line <n>: ..." for a line that is no whole row of
    // the log (the pyramid was made from the cells it summarises).
    LodRows rows(double from, double to, std::size_t limit) const override;

    // The CSV's bytes as they stand, for a copy of its rows: its header line
    // ("\n" included), and the lines of level-0 block `block` (rows block *
    // blockRows() on, the number of blocks being rowCount() / blockRows()
    // rounded up), each checked against the pyramid. Raise LodStaleError
    // when they are not those it was made from, LodError when they cannot
    // be read; `block` outside the pyramid is a LodError too.
    std::string csvHeaderLine() const;
    std::string blockLines(std::uint32_t block) const;

  private:
    std::unique_ptr<Data> data_;
};

} // namespace brevant
