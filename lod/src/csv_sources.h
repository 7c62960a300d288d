/*
 * Declares the CSV source that reads from an open file, which it owns.
 */
#pragma once

#include "common/bounded_file.h"
#include "lod/lod_pyramid.h"

#include <memory>

namespace brevant::lod {

// Reads a regular file already opened.
class CsvFileSource : public LodCsvSource {
  public:
    // `file` must be open already: size() and read() use its descriptor without asking.
    explicit CsvFileSource(std::unique_ptr<OpenedRegularFile> file, std::string name)
        : file_(std::move(file)), name_(std::move(name)) {}
    std::uint64_t size() const override;
    bool read(std::uint64_t offset, std::size_t size, char* out) const override;

  private:
    std::unique_ptr<OpenedRegularFile> file_;
    std::string name_;
};

} // namespace brevant::lod
