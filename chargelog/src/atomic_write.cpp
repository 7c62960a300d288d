#include "atomic_write.h"

#include "chargelog/charge_log_error.h"
#include "common/system_error_text.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace brevant {

namespace fs = std::filesystem;

namespace {

class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

  private:
    int fd_;
};

[[noreturn]] void failToWrite(const fs::path& file, int error) {
    throw ChargeLogError("Cannot write " + file.string() + ": " + systemErrorText(error));
}

void writeAll(int fd, std::string_view text, const fs::path& file) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            failToWrite(file, errno);
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

} // namespace

void replaceFileAtomically(const fs::path& file, std::string_view text) {
    // Beside the file: a rename within one file system is atomic, across
    // two it is no rename at all.
    std::string temporary =
        (file.parent_path() / (file.filename().string() + ".tmp-XXXXXX")).string();
    Descriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (fd.get() < 0) {
        failToWrite(file, errno);
    }
    try {
        struct stat old {};
        const mode_t mode = ::stat(file.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
        ::fchmod(fd.get(), mode);
        writeAll(fd.get(), text, file);
        if (::fsync(fd.get()) != 0) {
            failToWrite(file, errno);
        }
        if (::close(fd.release()) != 0) {
            failToWrite(file, errno);
        }
        if (::rename(temporary.c_str(), file.c_str()) != 0) {
            failToWrite(file, errno);
        }
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
    // The rename itself is on the disk only once the folder is flushed.
    Descriptor folder(::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0) {
        ::fsync(folder.get());
    }
}

} // namespace brevant
