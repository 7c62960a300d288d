/*
 * Replaces a file's content so that its name leads to either the old bytes or the whole new text.
 * The text goes into a new file in the same folder, which takes over the old file's mode, is
 * flushed and closed, and is then renamed over the target. Errors travel as errno values, with 0
 * for success. Up to and including the rename, a failure unlinks the temporary and leaves the
 * target as it was.
 */
#include "common/atomic_replace.h"

#include <cerrno>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace brevant {

namespace fs = std::filesystem;

namespace {

int writeAll(int fd, std::string_view text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // A write that returns 0 sets no errno, so EIO stands in; a stale 0 would read as
            // success.
            return n < 0 ? errno : EIO;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// The temporary file, written and flushed with the mode it is to have.
int fillTemporary(int fd, const fs::path& file, std::string_view text) {
    struct stat old {};
    // lstat looks at the name itself, so a link's target lends no mode. Without a regular file
    // there, the temporary keeps the mode it was created with. The mask drops the type bits:
    // 0100640 becomes 0640.
    if (::lstat(file.c_str(), &old) == 0 && S_ISREG(old.st_mode) &&
        ::fchmod(fd, old.st_mode & 07777) != 0) {
        return errno;
    }
    if (const int error = writeAll(fd, text); error != 0) {
        return error;
    }
    // Flushed before the rename, or a crash could leave the new name on content that never reached
    // the disk.
    return ::fsync(fd) == 0 ? 0 : errno;
}

} // namespace

std::string temporaryPrefix(const fs::path& file) {
    return file.filename().string() + ".tmp-";
}

int createTemporaryBeside(const fs::path& file, fs::path& temporary) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device entropy;
    // Both bounds are inclusive: 36 characters and the closing NUL make sizeof 37, so the last
    // index is 35.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = temporaryPrefix(file);
        for (int i = 0; i < 8; ++i) {
            name += kLetters[pick(entropy)];
        }
        temporary = file.parent_path() / name;
        const int fd =
            ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        // Only a name already taken is worth another draw; any other error would come back each
        // time.
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    errno = EEXIST;
    return -1;
}

int replaceFileThroughTemporary(const fs::path& file, std::string_view text,
                                const std::function<void()>& beforeRename) {
    // Beside the file: a rename within one file system is atomic, across
    // two it is no rename at all.
    fs::path temporary;
    const int fd = createTemporaryBeside(file, temporary);
    if (fd < 0) {
        return errno;
    }
    int error = fillTemporary(fd, file, text);
    // A failed close counts as a failed write, but does not hide an earlier error.
    if (::close(fd) != 0 && error == 0) {
        error = errno;
    }
    try {
        if (error == 0 && beforeRename) {
            beforeRename();
        }
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
    if (error == 0 && ::rename(temporary.c_str(), file.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(temporary.c_str());
        return error;
    }
    // The rename itself is on the disk only once the folder is flushed.
    const fs::path folderPath = file.has_parent_path() ? file.parent_path() : fs::path(".");
    const int folder = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return 0;
}

} // namespace brevant
