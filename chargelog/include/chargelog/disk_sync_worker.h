#pragma once
// The worker thread of the charge logs: it does what waits for the disk
// (fdatasync, a sidecar flushed and renamed into place), which can take a
// second or more on a busy or slow disk and so must never run on the thread
// that reads the line. Jobs run in the order given; they touch nothing but
// the files they are given.
//
// A recorder of many ports gives all their logs one worker, so that its
// threads do not grow with its ports. They share one queue: a slow disk
// under one log delays the others' syncs and sidecars (never their rows,
// which the line's thread writes), and loses or reorders nothing. What a job
// meets it tells to whoever gave it, never to the worker, which could not say
// whose it was.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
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
    // Runs `job` on the worker, after every job given before it. The job
    // keeps what goes wrong for its giver and raises nothing.
    void post(std::function<void()> job);
    // Returns once every job given before the call has been done; jobs
    // that other threads give meanwhile are not waited for.
    void waitUntilDone();
    // Jobs done since the worker started.
    std::uint64_t jobsDone() const;

  private:
    void run();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<std::function<void()>> pending_;
    bool stopping_ = false;
    std::uint64_t jobsGiven_ = 0;
    std::uint64_t jobsDone_ = 0;
    std::thread thread_;
};

} // namespace brevant
