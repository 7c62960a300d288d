#include "seriallink/trace_recorder.h"

#include "common/errors.h"
#include "common/system_error_text.h"

#include <cerrno>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace brevant {

namespace {
constexpr std::size_t kMaxLine = 78;
constexpr std::size_t kItemWidth = 4; // "[HH]"

// A new temporary file beside `file`, for this user only to have made:
// O_EXCL refuses a name someone prepared (a link, a FIFO), and the mode 0666
// lets the user's umask decide who may read it. -1 with errno on failure.
int createTemporaryBeside(const std::filesystem::path& file, std::filesystem::path& temporary) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device entropy;
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = file.filename().string() + ".tmp-";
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

int writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return n < 0 ? errno : EIO;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// Replaces `file` by `text` through a temporary file and a rename. In a
// folder others may write, `file` may be a link someone planted to make us
// overwrite a file of ours elsewhere; a rename replaces the link itself. A
// regular file that was there keeps its mode. 0 or the errno of the failure.
int replaceFile(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::path temporary;
    const int fd = createTemporaryBeside(file, temporary);
    if (fd < 0) {
        return errno;
    }
    struct stat old {};
    int error = 0;
    if (::lstat(file.c_str(), &old) == 0 && S_ISREG(old.st_mode) &&
        ::fchmod(fd, old.st_mode & 07777) != 0) {
        error = errno;
    }
    if (error == 0) {
        error = writeAll(fd, text);
    }
    if (::close(fd) != 0 && error == 0) {
        error = errno;
    }
    if (error == 0 && ::rename(temporary.c_str(), file.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(temporary.c_str());
    }
    return error;
}
} // namespace

std::string formatTrace(std::span<const std::uint8_t> bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    // The header stands on a line of its own.
    std::string text = "Receive: ";
    std::size_t lineLength = kMaxLine;
    text.reserve(text.size() + bytes.size() * kItemWidth + bytes.size() / 19 * 2 + 2);
    for (std::uint8_t byte : bytes) {
        if (lineLength + kItemWidth > kMaxLine) {
            text += "\r\n";
            lineLength = 0;
        }
        text += '[';
        text += kHex[byte >> 4];
        text += kHex[byte & 0x0F];
        text += ']';
        lineLength += kItemWidth;
    }
    return text;
}

TraceRecorder::TraceRecorder(std::filesystem::path directory) : directory_(std::move(directory)) {}

void TraceRecorder::connectionOpened() {
    if (!tracing_) {
        return;
    }
    if (ring_.empty()) {
        ring_.resize(kCapacity);
    }
    next_ = 0;
    count_ = 0;
    recording_ = true;
}

void TraceRecorder::connectionFailed() {
    recording_ = false;
    count_ = 0;
    next_ = 0;
}

void TraceRecorder::record(std::span<const std::uint8_t> bytes) {
    if (!recording_) {
        return;
    }
    if (bytes.size() >= kCapacity) {
        bytes = bytes.last(kCapacity);
    }
    for (std::uint8_t byte : bytes) {
        ring_[next_] = byte;
        next_ = next_ + 1 == kCapacity ? 0 : next_ + 1;
    }
    count_ = std::min(kCapacity, count_ + bytes.size());
}

bool TraceRecorder::tracing() const {
    return tracing_;
}

void TraceRecorder::connectionClosing() {
    std::vector<std::uint8_t> bytes;
    {
        if (!tracing_ || !recording_) {
            return;
        }
        tracing_ = false;
        recording_ = false;
        bytes.reserve(count_);
        std::size_t oldest = (next_ + kCapacity - count_) % kCapacity;
        for (std::size_t i = 0; i < count_; ++i) {
            bytes.push_back(ring_[(oldest + i) % kCapacity]);
        }
        ring_.clear();
        ring_.shrink_to_fit();
        count_ = 0;
    }
    if (!bytes.empty()) {
        writeFile(bytes);
    }
}

void TraceRecorder::writeFile(const std::vector<std::uint8_t>& bytes) const {
    const std::filesystem::path path =
        directory_.empty() ? std::filesystem::path(kFileName) : directory_ / kFileName;
    if (int error = replaceFile(path, formatTrace(bytes)); error != 0) {
        throw EFileError(std::string(kFileName) + ": " + systemErrorText(error));
    }
}

} // namespace brevant
