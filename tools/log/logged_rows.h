#pragma once
// A charge log's rows read through its pyramid: the lines of the rows it
// points at, byte for byte as they stand in the CSV, each block's bytes
// checked against the checksum the pyramid keeps of them.

#include "lod/lod_pyramid.h"

#include <cstdint>
#include <memory>
#include <string>

namespace brevant::logtool {

class LoggedRows {
  public:
    // `pyramid` as LodPyramid::open accepted it; `csvName` names the log.
    LoggedRows(std::unique_ptr<LodPyramid> pyramid, std::string csvName);
    ~LoggedRows();
    LoggedRows(LoggedRows&&) noexcept;
    LoggedRows& operator=(LoggedRows&&) noexcept;

    const LodPyramid& pyramid() const { return *pyramid_; }
    // The CSV's first line, its "\n" included.
    std::string headerLine() const;
    // The lines of rows first to first + count - 1, each with its "\n".
    // Raises LodStaleError when the CSV's bytes are no longer those the
    // pyramid was made from, LodError when they cannot be read.
    void appendLines(std::uint32_t first, std::uint32_t count, std::string& out) const;

  private:
    struct Block;
    const Block& block(std::uint32_t index) const;

    std::unique_ptr<LodPyramid> pyramid_;
    std::string csvName_;
    // The block read last, with the offsets of its lines: rows asked one
    // by one mostly lie in the block before.
    mutable std::unique_ptr<Block> cached_;
};

} // namespace brevant::logtool
