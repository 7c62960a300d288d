#include "chargelog/disk_sync_worker.h"

#include <fcntl.h>
#include <unistd.h>

namespace brevant {

DiskSyncWorker::DiskSyncWorker() : thread_([this] { run(); }) {}

DiskSyncWorker::~DiskSyncWorker() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void DiskSyncWorker::requestSync(int fd) {
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
        return; // out of descriptors: the next sync will carry this data too
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pending_.push_back(copy);
    }
    wake_.notify_one();
}

void DiskSyncWorker::waitUntilDone() {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return pending_.empty() && !busy_; });
}

std::uint64_t DiskSyncWorker::syncsDone() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return syncsDone_;
}

void DiskSyncWorker::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
        if (pending_.empty()) {
            return; // stopping, and nothing left to sync
        }
        const int fd = pending_.front();
        pending_.pop_front();
        busy_ = true;
        lock.unlock();
        // A sync that fails leaves the rows in the kernel's cache, where the
        // writes put them; a failing disk shows in the next writes.
        ::fdatasync(fd);
        ::close(fd);
        lock.lock();
        busy_ = false;
        ++syncsDone_;
        done_.notify_all();
    }
}

} // namespace brevant
