/*
 * Opens the log without following a link, makes sure it is a regular file and takes an exclusive
 * lock without waiting, so construction either yields a held lock or throws ChargeLogError. The
 * lock belongs to the open descriptor, so it lasts until the destructor closes that.
 */
#include "charge_log_lock.h"

#include "chargelog/charge_log_error.h"
#include "common/system_error_text.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brevant::logtool {

ChargeLogLock::ChargeLogLock(const std::filesystem::path& csv) {
    // O_NONBLOCK: a FIFO put in the log's place must not hold the open.
    fd_ = ::open(csv.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        const int error = errno;
        if (error == ELOOP) {
            throw ChargeLogError(csv.string() + " is a link, not a charge log");
        }
        throw ChargeLogError("Cannot open " + csv.string() + ": " + systemErrorText(error));
    }
    struct stat status {};
    if (::fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode)) {
        // The destructor does not run for a constructor that throws, so the descriptor is closed
        // by hand before each throw.
        close();
        throw ChargeLogError(csv.string() + " is not a regular file");
    }
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        // Saved first, as close() may change errno.
        const int error = errno;
        close();
        if (error == EWOULDBLOCK) {
            throw ChargeLogError(csv.string() +
                                 " is still being logged by a running program; change its "
                                 "charge once it has ended");
        }
        throw ChargeLogError("Cannot lock " + csv.string() + ": " + systemErrorText(error));
    }
}

ChargeLogLock::~ChargeLogLock() {
    close();
}

void ChargeLogLock::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

} // namespace brevant::logtool
