#pragma once
// Writes a pyramid file row by row: the live writer and the builder both
// feed it, so the same rows and gaps give the same bytes.
//
// Level 0 goes out block by block as the rows fill it. The levels above, the
// gap table and the trailer come at finish(), the levels made by reading the
// one below back from the file, so that memory stays the same however long
// the log is.

#include "crc32c.h"
#include "lod/lod_charts.h"
#include "lod_record.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brevant::lod {

class PyramidFileWriter {
  public:
    // `fd` open for reading and writing, empty; `name` for the messages.
    // `blockByBlock`: each level-0 block is handed to the kernel as soon as
    // it is full (the live log), else in large pieces (the builder). Raises
    // LodError "Cannot write <name>: <reason>".
    PyramidFileWriter(int fd, std::string name, std::uint32_t blockRows, bool blockByBlock);

    // A row of the CSV: its values and its line, "\n" included. Its Test
    // Time is not before the last row's.
    void addRow(const LodSample& sample, std::string_view line);
    // A gap lies before the first row added after it whose Test Time is
    // later than its start (to the millisecond); rows up to the start stay
    // before it. A gap that is no finite stretch is not kept.
    void noteGap(double start, double end);
    // The rest of the file. `csvBytes` is the CSV's size, `tailCrc` the
    // checksum of its bytes after the last row (a torn line); `charts` the
    // recorder's at the charge's end, none when they are not known.
    void finish(std::uint64_t csvBytes, std::uint32_t tailCrc, const LodCharts* charts);

    std::uint32_t rowCount() const { return rowCount_; }
    // The CSV's header and rows so far.
    std::uint64_t coveredBytes() const { return covered_; }
    bool hasRows() const { return rowCount_ > 0; }
    double lastTime() const { return lastTime_; }
    std::uint64_t fileBytes() const { return written_; }

  private:
    struct PendingGap {
        double placedAfter; // the start, to the millisecond
        GapEntry entry;
    };

    void emitBlock();
    void put(const unsigned char* data, std::size_t size);
    void flush();
    void writeUpperLevels();
    [[noreturn]] void fail(int error) const;

    int fd_;
    std::string name_;
    std::uint32_t blockRows_;
    bool blockByBlock_;
    std::string buffer_;
    Crc32c fileCrc_;
    std::uint64_t written_ = 0; // bytes put, flushed or not

    BlockSummary block_;
    Crc32c blockCrc_;
    std::uint32_t rowCount_ = 0;
    std::uint64_t covered_ = 0;
    double lastTime_ = 0;
    std::vector<PendingGap> pending_; // by start
    std::vector<GapEntry> placed_;
};

} // namespace brevant::lod
