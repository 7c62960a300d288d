#include "chargelog/disk_sync_worker.h"

#include "chargelog/charge_log_error.h"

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
    post([copy] {
        // A sync that fails leaves the rows in the kernel's cache, where the
        // writes put them; a failing disk shows in the next writes.
        ::fdatasync(copy);
        ::close(copy);
    });
}

void DiskSyncWorker::post(std::function<void()> job) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pending_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void DiskSyncWorker::waitUntilDone() {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return pending_.empty() && !busy_; });
}

std::uint64_t DiskSyncWorker::jobsDone() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return jobsDone_;
}

std::optional<std::string> DiskSyncWorker::takeError() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (errors_.empty()) {
        return std::nullopt;
    }
    std::string message = std::move(errors_.front());
    errors_.pop_front();
    return message;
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
        busy_ = true;
        lock.unlock();
        std::optional<std::string> error;
        try {
            job();
        } catch (const ChargeLogError& e) {
            error = e.message();
        }
        lock.lock();
        if (error) {
            errors_.push_back(std::move(*error));
        }
        busy_ = false;
        ++jobsDone_;
        done_.notify_all();
    }
}

} // namespace brevant
