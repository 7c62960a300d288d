/*
 * Reads a whole file into memory under a byte limit, or says why not. OpenedRegularFile opens the
 * name, checks what was opened and keeps the descriptor until it is destroyed. readBoundedFile
 * turns its outcome into Missing, Refused or Read, testing the limit once on the reported size and
 * again on each block read.
 */
#include "common/bounded_file.h"

#include "common/system_error_text.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brevant {

namespace {

BoundedFileRead refused(std::string reason) {
    BoundedFileRead result;
    result.status = BoundedFileRead::Status::Refused;
    result.reason = std::move(reason);
    return result;
}

} // namespace

OpenedRegularFile::OpenedRegularFile(const std::filesystem::path& file, LinkRule links) {
    int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    if (links == LinkRule::Refuse) {
        flags |= O_NOFOLLOW;
    }
    const int fd = ::open(file.c_str(), flags);
    if (fd < 0) {
        missing_ = errno == ENOENT;
        // Under Follow, ELOOP means links that lead round in a circle, so the system's text is the
        // right one there.
        reason_ = errno == ELOOP && links == LinkRule::Refuse ? "a symbolic link"
                                                              : systemErrorText(errno);
        return;
    }
    struct stat info {};
    // Asked of the descriptor, not the path: the file checked is then the file read, even if the
    // name is replaced meanwhile.
    if (::fstat(fd, &info) != 0) {
        reason_ = systemErrorText(errno);
        ::close(fd);
        return;
    }
    if (!S_ISREG(info.st_mode)) {
        reason_ = "not a regular file";
        ::close(fd);
        return;
    }
    // Set only after every check has passed, so isOpen() implies a regular file; the early returns
    // close the descriptor themselves, as the destructor sees -1.
    fd_ = fd;
    mode_ = info.st_mode;
    owner_ = info.st_uid;
    size_ = info.st_size;
}

OpenedRegularFile::~OpenedRegularFile() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

std::string byteCountText(std::size_t bytes) {
    constexpr std::size_t kKiB = 1024;
    constexpr std::size_t kMiB = 1024 * kKiB;
    // A unit is used only when it divides evenly, so no rounding misstates the limit: 1536 stays
    // "1536 bytes".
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
    const OpenedRegularFile opened(file, links);
    if (opened.missing()) {
        return {};
    }
    if (!opened.isOpen()) {
        return refused(opened.reason());
    }
    const int fd = opened.descriptor();
    const std::string tooLarge = "the file is larger than " + byteCountText(maxBytes);
    // Tested before the reserve below, which therefore never asks for more than maxBytes.
    if (static_cast<std::uintmax_t>(opened.size()) > maxBytes) {
        return refused(tooLarge);
    }
    BoundedFileRead result;
    result.status = BoundedFileRead::Status::Read;
    result.mode = opened.mode();
    result.owner = opened.owner();
    result.bytes.reserve(static_cast<std::size_t>(opened.size()));
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return refused(systemErrorText(errno));
        }
        if (n == 0) {
            return result;
        }
        // Tested before appending, for a file that grew after the size was taken: with a limit of
        // 10000, 8192 bytes held and 1809 more make 10001, which is refused.
        if (result.bytes.size() + static_cast<std::size_t>(n) > maxBytes) {
            return refused(tooLarge);
        }
        result.bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

} // namespace brevant
