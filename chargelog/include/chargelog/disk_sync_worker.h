#pragma once
// The one worker thread of the charge log: it does what waits for the disk
// (fdatasync, a sidecar flushed and renamed into place), which can take a
// second or more on a busy or slow disk and so must never run on the thread
// that reads the line. Jobs run in the order given; they touch nothing but
// the files they are given.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace brevant {

class DiskSyncWorker {
  public:
    DiskSyncWorker();
    // Finishes the jobs given, then ends the thread.
    ~DiskSyncWorker();
    DiskSyncWorker(const DiskSyncWorker&) = delete;
    DiskSyncWorker& operator=(const DiskSyncWorker&) = delete;

    // Syncs the data of the file open as `fd`. The worker takes a duplicate
    // of the descriptor, so the caller may close its own at once. A sync
    // that fails calls `failed` with the system's error, on the worker.
    void requestSync(int fd, std::function<void(int error)> failed = {});
    // Runs `job` on the worker. A ChargeLogError it raises is kept for
    // takeError(); the jobs after it still run.
    void post(std::function<void()> job);
    // Returns once every job given before has been done.
    void waitUntilDone();
    // Jobs done since the worker started.
    std::uint64_t jobsDone() const;
    // The message of the oldest failed job not taken yet.
    std::optional<std::string> takeError();

  private:
    void run();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<std::function<void()>> pending_;
    std::deque<std::string> errors_;
    bool busy_ = false;
    bool stopping_ = false;
    std::uint64_t jobsDone_ = 0;
    std::thread thread_;
};

} // namespace brevant
