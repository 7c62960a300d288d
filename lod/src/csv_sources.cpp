/*
 * Gives random access to a CSV behind LodCsvSource, from an open file or from text in memory. Both
 * kinds of read() return true only when all the bytes asked for were delivered and false when the
 * data ends first; a failing file raises LodError instead.
 */
#include "csv_sources.h"

#include "common/system_error_text.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace brevant {
namespace lod {

std::uint64_t CsvFileSource::size() const {
    // Now, not at the open: a log that grew or shrank since is another log.
    struct stat st {};
    // Asks the descriptor, not the path, so the size is that of the very file read() reads.
    if (::fstat(file_->descriptor(), &st) != 0) {
        throw LodError("Cannot read " + name_ + ": " + systemErrorText(errno));
    }
    return static_cast<std::uint64_t>(st.st_size);
}

// pread() may deliver less than asked, hence the loop. It leaves the file position alone. After
// false, `out` may be partly filled.
bool CsvFileSource::read(std::uint64_t offset, std::size_t size, char* out) const {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(file_->descriptor(), out + done, size - done,
                                  static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            throw LodError("Cannot read " + name_ + ": " + systemErrorText(errno));
        }
        if (n == 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

namespace {

class CsvTextSource : public LodCsvSource {
  public:
    explicit CsvTextSource(std::string text) : text_(std::move(text)) {}
    std::uint64_t size() const override { return text_.size(); }
    bool read(std::uint64_t offset, std::size_t size, char* out) const override {
        // Subtracting avoids an overflow of offset + size, and the first test keeps the difference
        // from wrapping. In 10 bytes, 3 from offset 8 is refused.
        if (offset > text_.size() || size > text_.size() - offset) {
            return false;
        }
        std::memcpy(out, text_.data() + offset, size);
        return true;
    }

  private:
    std::string text_;
};

} // namespace
} // namespace lod

std::unique_ptr<LodCsvSource> openLodCsvFile(const std::filesystem::path& csv) {
    auto file = std::make_unique<OpenedRegularFile>(csv, LinkRule::Follow);
    if (!file->isOpen()) {
        throw LodError("Cannot read " + csv.string() + ": " + file->reason());
    }
    return std::make_unique<lod::CsvFileSource>(std::move(file), csv.string());
}

std::unique_ptr<LodCsvSource> lodCsvText(std::string text) {
    return std::make_unique<lod::CsvTextSource>(std::move(text));
}

} // namespace brevant
