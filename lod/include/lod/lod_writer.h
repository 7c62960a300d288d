#pragma once
// The pyramid of a charge log written while the charge runs, fed the CSV's
// bytes as the log writes them. Once finished it holds exactly the bytes
// that buildLod() makes from the finished CSV and the same gaps.
//
// Level 0 reaches the file block by block as rows fill it; the levels above
// and the trailer only at finish(). A writer that never finishes (the
// program killed) leaves a file without its trailer, which the reader
// reports as unfinished, to be made again from the CSV.
//
// The pyramid is derived data: a writer that cannot go on (its file cannot
// be written, bytes that are no rows of the log) stops without a word to the
// log, says why in failure() and leaves its file unfinished. Nothing it does
// throws. One thread at a time.

#include "charger/charge_row.h"
#include "lod/lod_charts.h"
#include "lod/lod_format.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace brevant {

namespace lod {
class PyramidFileWriter;
}

class LodWriter {
  public:
    // Creates `lod` (lodPathOf(csv) for the log), replacing a file left
    // there, and writes its header.
    explicit LodWriter(const std::filesystem::path& lod,
                       std::uint32_t blockRows = kLodDefaultBlockRows);
    ~LodWriter();
    LodWriter(const LodWriter&) = delete;
    LodWriter& operator=(const LodWriter&) = delete;

    // Bytes just written to the CSV at `offset`: whole lines, in the order
    // of the file, each piece right after the one before. The piece at 0
    // starts with the CSV's header line.
    void appendWritten(std::uint64_t offset, std::string_view bytes);
    // A gap of the charge, as the sidecar gets it: before the rows after
    // it are handed over (the rows up to its start stay before it).
    void noteGap(const ChargeGap& gap);
    // The rest of the file, for a CSV that ends with the last row handed,
    // with the recorder's charts at the charge's end: those the builder
    // records from the CSV and its sidecar. Without them, the pyramid says
    // they were not kept, as the builder's does of a log without sidecar.
    void finish(const LodCharts& charts);
    void finish();

    bool failed() const { return !failure_.empty(); }
    // "Cannot write <file>: <reason>", or why the bytes were no rows.
    const std::string& failure() const { return failure_; }
    bool finished() const { return finished_; }
    std::uint64_t rowsWritten() const;

  private:
    void fail(const std::string& why);
    void finishWith(const LodCharts* charts);

    std::filesystem::path path_;
    int fd_ = -1;
    std::unique_ptr<lod::PyramidFileWriter> file_;
    std::string failure_;
    bool finished_ = false;
};

} // namespace brevant
