#pragma once
// Bringing the logbook in line with the sidecars on the disk.
//
// Reindexing walks folders for charge logs and reads each sidecar changed
// since its row was written (or that has no row); reconciling looks only at
// the rows the logbook has. Either marks a log that vanished missing, and
// present again when it is back. A log whose sidecar cannot be read gets a
// row all the same, with the reason, from what its name tells.
//
// The rows go in batches of their own transactions: a program killed
// halfway leaves the batches before, and the next run goes on from there.

#include "logbook/logbook.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace brevant {

struct IndexingCounts {
    std::int64_t logs = 0;    // looked at
    std::int64_t added = 0;   // no row before
    std::int64_t updated = 0; // a sidecar changed, or a log back
    std::int64_t unchanged = 0;
    std::int64_t unreadable = 0; // of those added or updated
    std::int64_t missing = 0;    // newly marked
    bool operator==(const IndexingCounts&) const = default;
};

// Told after each log, with how many there are in all.
using IndexingProgress = std::function<void(std::size_t done, std::size_t total)>;

// Every "*.bdf.csv" that is a regular file under `folders`, at any depth,
// sorted. Links are not followed; a folder that does not exist gives none,
// one that cannot be read raises LogbookError "Cannot list <folder>: <reason>".
std::vector<std::filesystem::path> findChargeLogs(std::span<const std::filesystem::path> folders);

// The row of the log at `csv`, its sidecar read now.
IndexedCharge readIndexedCharge(const std::filesystem::path& csv);

// The sidecar's time of change in ns since 1970; none when it is not there.
std::optional<std::int64_t> sidecarMtimeNs(const std::filesystem::path& csv);

IndexingCounts reindex(Logbook& logbook, std::span<const std::filesystem::path> folders,
                       const IndexingProgress& progress = {});

IndexingCounts reconcile(Logbook& logbook, const IndexingProgress& progress = {});

} // namespace brevant
