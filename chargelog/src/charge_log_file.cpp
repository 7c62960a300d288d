#include "chargelog/charge_log_file.h"

#include "chargelog/charge_log_error.h"
#include "chargelog/csv_format.h"
#include "chargelog/disk_sync_worker.h"
#include "common/system_error_text.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brevant {

namespace {

// Opens the CSV of the first free choice of names. The open is the check
// (a name free a moment before may be taken now), so a name taken in any
// form makes it go on to the next. The mode follows the user's umask.
int createUnderFreeName(const std::filesystem::path& wanted, ChargeLogPaths& taken) {
    for (int choice = 1;; ++choice) {
        const ChargeLogPaths paths = chargeLogPaths(wanted, choice);
        struct stat st {};
        if (::lstat(paths.sidecar.c_str(), &st) == 0) {
            continue; // a sidecar whose CSV was lost, or something in its way
        }
        const int fd =
            ::open(paths.csv.c_str(),
                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_APPEND | O_CLOEXEC, 0666);
        if (fd >= 0) {
            taken = paths;
            return fd;
        }
        if (errno != EEXIST) {
            throw ChargeLogError("Cannot create " + paths.csv.string() + ": " +
                                 systemErrorText(errno));
        }
    }
}

// Removes the file open as `fd` by its name, unless the name has come to
// mean another file since.
void removeCreated(int fd, const std::filesystem::path& file) {
    struct stat opened {};
    struct stat named {};
    if (::fstat(fd, &opened) == 0 && ::lstat(file.c_str(), &named) == 0 &&
        opened.st_dev == named.st_dev && opened.st_ino == named.st_ino) {
        ::unlink(file.c_str());
    }
}

} // namespace

ChargeLogFile::ChargeLogFile(const std::filesystem::path& csv, DiskSyncWorker& sync,
                             std::int64_t nowMs, FileWrite write)
    : sync_(sync), write_(std::move(write)), lastHandOverMs_(nowMs), lastSyncMs_(nowMs) {
    if (!write_) {
        write_ = [](int fd, const void* data, std::size_t size) { return ::write(fd, data, size); };
    }
    fd_ = createUnderFreeName(csv, paths_);
    // Nobody else has it yet: the file is new.
    ::flock(fd_, LOCK_EX | LOCK_NB);
    buffer_ = csvHeaderLine();
    try {
        handOver();
    } catch (...) {
        // A file without its header would pass for a log that lost it.
        removeCreated(fd_, paths_.csv);
        ::close(fd_);
        fd_ = -1;
        throw;
    }
}

ChargeLogFile::~ChargeLogFile() {
    try {
        close();
    } catch (const ChargeLogError&) {
    }
}

void ChargeLogFile::append(const ChargeRow& row, std::int64_t nowMs) {
    if (failed_ || fd_ < 0) {
        return;
    }
    appendCsvRow(buffer_, row, numberTexts_);
    ++rowsBuffered_;
    if (buffer_.size() >= kHandOverAtBytes) {
        handOver();
    }
    handOverIfDue(nowMs);
}

void ChargeLogFile::handOverIfDue(std::int64_t nowMs) {
    if (failed_ || fd_ < 0) {
        return;
    }
    if (nowMs - lastHandOverMs_ >= kHandOverEveryMs) {
        lastHandOverMs_ = nowMs;
        handOver();
    }
    if (nowMs - lastSyncMs_ >= kSyncEveryMs) {
        lastSyncMs_ = nowMs;
        handOver();
        requestSync();
    }
}

void ChargeLogFile::close() {
    if (fd_ < 0) {
        return;
    }
    struct Release {
        int& fd;
        ~Release() {
            ::close(fd); // also lets go of the lock
            fd = -1;
        }
    } release{fd_};
    if (!failed_) {
        handOver();
        requestSync();
    }
}

void ChargeLogFile::requestSync() {
    if (!syncFailed_) {
        sync_.requestSync(fd_);
        return;
    }
    sync_.requestSync(fd_, [report = syncFailed_, csv = paths_.csv](int error) {
        report("Cannot write " + csv.string() + ": " + systemErrorText(error));
    });
}

void ChargeLogFile::setWrittenObserver(ChargeLogWritten observer) {
    written_ = std::move(observer);
    const std::string header = csvHeaderLine();
    if (written_ && bytesHandedOver_ == header.size()) {
        written_(0, header);
    }
}

// An flock() lock belongs to the open file, not to one descriptor, so the duplicate keeps it after
// close(). Call this before close(), otherwise it gives -1; the caller closes the result.
int ChargeLogFile::duplicateLockHolder() const {
    return fd_ < 0 ? -1 : ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
}

void ChargeLogFile::handOver() {
    std::size_t done = 0;
    while (done < buffer_.size()) {
        const ssize_t n = write_(fd_, buffer_.data() + done, buffer_.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            fail(n < 0 ? errno : EIO);
        }
    }
    if (written_ && !buffer_.empty()) {
        written_(bytesHandedOver_, buffer_);
    }
    bytesHandedOver_ += buffer_.size();
    buffer_.clear();
    rowsWritten_ += rowsBuffered_;
    rowsBuffered_ = 0;
}

void ChargeLogFile::fail(int error) {
    failed_ = true;
    buffer_.clear();
    rowsBuffered_ = 0;
    throw ChargeLogError("Cannot write " + paths_.csv.string() + ": " + systemErrorText(error) +
                         ". Logging of this charge stopped; the rows before are kept");
}

} // namespace brevant
