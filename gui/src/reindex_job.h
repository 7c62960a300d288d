#pragma once
// A reindex of the logbook on a thread of its own, with a connection of its
// own to the logbook's file: walking thousands of logs never holds back the
// window, which gets the progress and the counts on its own thread.

#include "common/hand_off_point.h"
#include "logbook/log_indexing.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace brevant {

class ReindexJob {
  public:
    // Both run on the thread that made the job, from its event loop.
    using Progress = std::function<void(std::int64_t done, std::int64_t total)>;
    // The counts, or why there are none.
    using Done = std::function<void(const IndexingCounts& counts, const std::string& error)>;

    ReindexJob(std::filesystem::path logbookFile, std::vector<std::filesystem::path> folders,
               Progress progress, Done done);
    // A reindex still under way stops after the log it reads, its batches
    // before kept; nothing is told of it then.
    ~ReindexJob();
    ReindexJob(const ReindexJob&) = delete;
    ReindexJob& operator=(const ReindexJob&) = delete;

    bool finished() const { return finished_; }

  private:
    void run(const std::filesystem::path& logbookFile,
             const std::vector<std::filesystem::path>& folders);

    Progress progress_;
    Done done_;
    bool finished_ = false; // on the job's own thread
    HandOffPoint handOff_;
    std::atomic<bool> stop_{false};
    std::thread worker_; // joined before the point goes
};

} // namespace brevant
