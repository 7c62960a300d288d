#include "atomic_file.h"

#include "common/system_error_text.h"
#include "store/registry_document.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace brevant::atomic_file {

namespace fs = std::filesystem;

namespace {

void writeAll(int fd, const std::string& text, const fs::path& path) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            failFile("Cannot write", path, errno);
        }
        done += static_cast<std::size_t>(n);
    }
}

} // namespace

int createTemporary(const fs::path& file, fs::path& temporary) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device entropy;
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = temporaryPrefix(file);
        for (int i = 0; i < 8; ++i) {
            name += kLetters[pick(entropy)];
        }
        temporary = file.parent_path() / name;
        const int fd =
            ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    errno = EEXIST;
    return -1;
}

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void failFile(const std::string& what, const fs::path& path, int error) {
    const std::string reason = systemErrorText(error);
    throw RegistryFileError(what + " " + path.string() + ": " + reason, reason);
}

std::string temporaryPrefix(const fs::path& file) {
    return file.filename().string() + ".tmp-";
}

void removeStaleTemporaries(const fs::path& file) {
    std::error_code ec;
    const std::string prefix = temporaryPrefix(file);
    for (const auto& entry : fs::directory_iterator(file.parent_path(), ec)) {
        if (entry.path().filename().string().rfind(prefix, 0) == 0) {
            fs::remove(entry.path(), ec);
        }
    }
}

void replace(const fs::path& file, const std::string& text,
             const std::function<void()>& beforeRename) {
    fs::path temp;
    FileDescriptor fd(createTemporary(file, temp));
    if (fd.get() < 0) {
        failFile("Cannot write", file, errno);
    }
    try {
        // A new file has the mode the user's umask gives; one replaced keeps
        // the mode it had, which the user may have narrowed on purpose.
        struct stat old {};
        if (::stat(file.c_str(), &old) == 0 && ::fchmod(fd.get(), old.st_mode & 07777) != 0) {
            failFile("Cannot write", file, errno);
        }
        writeAll(fd.get(), text, file);
        if (::fsync(fd.get()) != 0) {
            failFile("Cannot write", file, errno);
        }
        if (::close(fd.release()) != 0) {
            failFile("Cannot write", file, errno);
        }
        if (beforeRename) {
            beforeRename();
        }
        if (::rename(temp.c_str(), file.c_str()) != 0) {
            failFile("Cannot write", file, errno);
        }
    } catch (...) {
        ::unlink(temp.c_str());
        throw;
    }
    // The rename itself is durable only once the folder is flushed.
    FileDescriptor dir(::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) {
        ::fsync(dir.get());
    }
}

} // namespace brevant::atomic_file
