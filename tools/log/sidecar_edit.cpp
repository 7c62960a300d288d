/*
 * Changes a charge's sidecar as one locked read, change, check and write. LockedLog holds an
 * exclusive flock on the CSV, not on the sidecar, from before the read until after the write. The
 * changed sidecar is checked in memory, so a refused cell or note leaves the file as it was.
 */
#include "sidecar_edit.h"

#include "chargelog/charge_identity.h"
#include "chargelog/charge_log_error.h"
#include "chargelog/logged_charge.h"
#include "common/system_error_text.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brevant::logtool {

namespace {

// The CSV open and locked for the edit's length.
class LockedLog {
  public:
    explicit LockedLog(const std::filesystem::path& csv) {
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
            // The destructor does not run when a constructor throws, so each failure after the
            // open closes the descriptor itself.
            close();
            throw ChargeLogError(csv.string() + " is not a regular file");
        }
        // Does not wait for the lock, since a charge may go on for hours. flock needs no write
        // access, so the read-only descriptor will do.
        if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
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
    ~LockedLog() { close(); }
    LockedLog(const LockedLog&) = delete;
    LockedLog& operator=(const LockedLog&) = delete;

  private:
    void close() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

    int fd_ = -1;
};

} // namespace

ChargeSidecar editSidecar(const std::filesystem::path& csv,
                          const std::function<void(ChargeSidecar&)>& change) {
    // Named, so that it lives to the end of the function; an unnamed temporary would give up the
    // lock at once.
    const LockedLog lock(csv);
    const std::filesystem::path file = sidecarPathOf(csv);
    ChargeSidecar sidecar = readSidecar(file);
    change(sidecar);
    if (sidecar.cell) {
        // The problem's text continues the sentence: "its " + "name is longer than 256 bytes".
        if (const auto problem = cellProblem(*sidecar.cell)) {
            throw SidecarEditRefused("the cell cannot be kept: its " + *problem);
        }
    }
    if (const auto problem = noteProblem(sidecar.note)) {
        throw SidecarEditRefused("the note cannot be kept: it " + *problem);
    }
    writeSidecarAtomically(file, sidecar);
    return sidecar;
}

} // namespace brevant::logtool
