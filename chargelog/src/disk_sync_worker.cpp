#include "chargelog/disk_sync_worker.h"

#include <cerrno>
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

void DiskSyncWorker::requestSync(int fd, std::function<void(int error)> failed) {
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
        return; // out of descriptors: the next sync will carry this data too
    }
    post([copy, failed = std::move(failed)] {
        // A disk that fills only when the kernel writes its cache out (a
        // delayed allocation, a network file system) tells it here, and the
        // kernel may have dropped the rows it could not write.
        const bool synced = ::fdatasync(copy) == 0;
        const int error = errno;
        ::close(copy);
        if (!synced && failed) {
            failed(error);
        }
    });
}

void DiskSyncWorker::post(std::function<void()> job) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pending_.push_back(std::move(job));
        ++jobsGiven_;
    }
    wake_.notify_one();
}

void DiskSyncWorker::waitUntilDone() {
    std::unique_lock<std::mutex> lock(mutex_);
    // Jobs run in the order given, so the count done says which.
    const std::uint64_t given = jobsGiven_;
    done_.wait(lock, [&] { return jobsDone_ >= given; });
}

std::uint64_t DiskSyncWorker::jobsDone() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return jobsDone_;
}

void DiskSyncWorker::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
        if (pending_.empty()) {
            return; // stopping, and nothing left to do
        }
        std::function<void()> job = std::move(pending_.front());
        pending_.pop_front();
        lock.unlock();
        job();
        lock.lock();
        ++jobsDone_;
        done_.notify_all();
    }
}

} // namespace brevant
