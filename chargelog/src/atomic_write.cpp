#include "atomic_write.h"

#include "chargelog/charge_log_error.h"
#include "common/system_error_text.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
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

// A new file beside `file` that nobody else has opened, its name not to be
// guessed. Created with 0666, which the kernel narrows by the umask, so
// the new file follows the user's umask with no umask read or changed.
int createTemporaryBeside(const fs::path& file, std::string& temporary) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = file.filename().string() + ".tmp-";
        for (int k = 0; k < 8; ++k) {
            name += kLetters[pick(random)];
        }
        temporary = (file.parent_path() / name).string();
        const int fd =
            ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    errno = EEXIST;
    return -1;
}

} // namespace

void replaceFileAtomically(const fs::path& file, std::string_view text) {
    // Beside the file: a rename within one file system is atomic, across
    // two it is no rename at all.
    std::string temporary;
    Descriptor fd(createTemporaryBeside(file, temporary));
    if (fd.get() < 0) {
        failToWrite(file, errno);
    }
    try {
        // A file rewritten keeps its mode; a link in its place is replaced,
        // not followed, so it is no file of ours to take a mode from.
        struct stat old {};
        if (::lstat(file.c_str(), &old) == 0 && S_ISREG(old.st_mode) &&
            ::fchmod(fd.get(), old.st_mode & 07777) != 0) {
            failToWrite(file, errno);
        }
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
