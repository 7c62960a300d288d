#include "common/bounded_file.h"

#include "common/system_error_text.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brevant {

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

  private:
    int fd_;
};

BoundedFileRead refused(std::string reason) {
    BoundedFileRead result;
    result.status = BoundedFileRead::Status::Refused;
    result.reason = std::move(reason);
    return result;
}

} // namespace

std::string byteCountText(std::size_t bytes) {
    constexpr std::size_t kKiB = 1024;
    constexpr std::size_t kMiB = 1024 * kKiB;
    if (bytes >= kMiB && bytes % kMiB == 0) {
        return std::to_string(bytes / kMiB) + " MiB";
    }
    if (bytes >= kKiB && bytes % kKiB == 0) {
        return std::to_string(bytes / kKiB) + " KiB";
    }
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

BoundedFileRead readBoundedFile(const std::filesystem::path& file, std::size_t maxBytes,
                                LinkRule links) {
    int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    if (links == LinkRule::Refuse) {
        flags |= O_NOFOLLOW;
    }
    Descriptor fd(::open(file.c_str(), flags));
    if (fd.get() < 0) {
        if (errno == ENOENT) {
            return {};
        }
        if (errno == ELOOP && links == LinkRule::Refuse) {
            return refused("a symbolic link");
        }
        return refused(systemErrorText(errno));
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        return refused(systemErrorText(errno));
    }
    if (!S_ISREG(info.st_mode)) {
        return refused("not a regular file");
    }
    const std::string tooLarge = "the file is larger than " + byteCountText(maxBytes);
    if (static_cast<std::uintmax_t>(info.st_size) > maxBytes) {
        return refused(tooLarge);
    }
    BoundedFileRead result;
    result.status = BoundedFileRead::Status::Read;
    result.mode = info.st_mode;
    result.owner = info.st_uid;
    result.bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return refused(systemErrorText(errno));
        }
        if (n == 0) {
            return result;
        }
        if (result.bytes.size() + static_cast<std::size_t>(n) > maxBytes) {
            return refused(tooLarge);
        }
        result.bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

} // namespace brevant
