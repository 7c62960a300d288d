#pragma once
// The one worker thread of the charge log: it hands files' data to the disk
// (fdatasync), which can take a second or more on a busy or slow disk and so
// must never run on the thread that reads the line. It touches nothing but
// the descriptors it is given.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

namespace brevant {

class DiskSyncWorker {
  public:
    DiskSyncWorker();
    // Finishes the syncs asked for, then ends the thread.
    ~DiskSyncWorker();
    DiskSyncWorker(const DiskSyncWorker&) = delete;
    DiskSyncWorker& operator=(const DiskSyncWorker&) = delete;

    // Syncs the data of the file open as `fd`. The worker takes a duplicate
    // of the descriptor, so the caller may close its own at once.
    void requestSync(int fd);
    // Returns once every sync asked for before has been done.
    void waitUntilDone();
    // Syncs done since the worker started.
    std::uint64_t syncsDone() const;

  private:
    void run();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<int> pending_;
    bool busy_ = false;
    bool stopping_ = false;
    std::uint64_t syncsDone_ = 0;
    std::thread thread_;
};

} // namespace brevant
