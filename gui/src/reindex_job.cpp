#include "reindex_job.h"

#include "common/errors.h"

#include <chrono>

namespace brevant {
namespace {

// How often the window hears of the progress at most: often enough for a
// bar that moves, seldom enough that a walk over thousands of logs is not
// a walk over as many events.
constexpr std::chrono::milliseconds kProgressInterval{40};

struct ReindexStopped {};

} // namespace

ReindexJob::ReindexJob(std::filesystem::path logbookFile,
                       std::vector<std::filesystem::path> folders, Progress progress, Done done)
    : progress_(std::move(progress)), done_(std::move(done)) {
    worker_ = std::thread([this, file = std::move(logbookFile), folders = std::move(folders)] {
        run(file, folders);
    });
}

ReindexJob::~ReindexJob() {
    stop_ = true;
    worker_.join();
}

void ReindexJob::run(const std::filesystem::path& logbookFile,
                     const std::vector<std::filesystem::path>& folders) {
    IndexingCounts counts;
    std::string error;
    auto lastTold = std::chrono::steady_clock::now() - kProgressInterval;
    const IndexingProgress progress = [&](std::size_t done, std::size_t total) {
        if (stop_) {
            throw ReindexStopped{};
        }
        const auto now = std::chrono::steady_clock::now();
        if (done != total && now - lastTold < kProgressInterval) {
            return;
        }
        lastTold = now;
        handOff_.post([this, done, total] {
            progress_(static_cast<std::int64_t>(done), static_cast<std::int64_t>(total));
        });
    };
    try {
        Logbook logbook{sqlite::Database(logbookFile)};
        counts = reindex(logbook, folders, progress);
    } catch (const ReindexStopped&) {
        return;
    } catch (const BrevantError& e) {
        error = e.message();
    } catch (const std::exception& e) {
        error = "The reindex failed: " + std::string(e.what());
    }
    handOff_.post([this, counts, error] {
        finished_ = true;
        done_(counts, error);
    });
}

} // namespace brevant
