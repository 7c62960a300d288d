/*
 * Brings the logbook's rows in line with the logs on disk. reindex searches folders and can add
 * rows, while reconcile visits only logs that have a row already. Both take the list of rows
 * first, skip a log whose sidecar time is unchanged, and send the others through readIndexedCharge
 * and BatchedPut. The last batch must be flushed before markVanished runs on that same list; a
 * vanished log keeps its row, marked missing.
 */
#include "logbook/log_indexing.h"

#include "chargelog/charge_log_error.h"
#include "chargelog/logged_charge.h"
#include "logbook/logbook_error.h"

#include <algorithm>
#include <chrono>
#include <sys/stat.h>
#include <unordered_map>

namespace brevant {

namespace {

// Rows per transaction: large enough that a reindex of thousands of logs
// is not held up by a commit each, small enough that a killed one loses
// little of its work.
constexpr std::size_t kBatchRows = 256;

constexpr std::string_view kLogSuffix = ".bdf.csv";

// lstat describes a symbolic link itself, so present turns links down, as findChargeLogs does. Any
// failure gives nullopt, a folder that may not be searched as well as a file that is gone.
std::optional<struct stat> statOf(const std::filesystem::path& file) {
    struct stat status {};
    if (::lstat(file.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return status;
}

bool present(const std::filesystem::path& csv) {
    const auto status = statOf(csv);
    return status && S_ISREG(status->st_mode);
}

// The start of a log whose name tells none: its last change, as the list of
// past charges has it.
std::int64_t fallbackStartOf(const std::filesystem::path& csv) {
    const auto status = statOf(csv);
    return status ? static_cast<std::int64_t>(status->st_mtim.tv_sec) : 0;
}

// Puts rows in batches, and counts them.
class BatchedPut {
  public:
    // Keeps references to both arguments, which must outlive it. Nothing is written on
    // destruction, so the caller has to call flush after the last add.
    BatchedPut(Logbook& logbook, IndexingCounts& counts) : logbook_(logbook), counts_(counts) {}

    void add(IndexedCharge charge, bool hadRow) {
        // Counts rows offered: Logbook::put may still keep the row of another log with the same
        // UUID. An unreadable charge is counted here and once more below.
        ++(hadRow ? counts_.updated : counts_.added);
        if (charge.problem) {
            ++counts_.unreadable;
        }
        batch_.push_back(std::move(charge));
        if (batch_.size() >= kBatchRows) {
            flush();
        }
    }
    void flush() {
        if (!batch_.empty()) {
            logbook_.put(batch_);
            // Reached only when put returned, so rows whose write threw stay in the batch.
            batch_.clear();
        }
    }

  private:
    Logbook& logbook_;
    IndexingCounts& counts_;
    std::vector<IndexedCharge> batch_;
};

// Looks at the disk again after the batches are written, so a log deleted during the run is marked
// too and no later put undoes the mark. Rows already marked missing are not counted a second time.
void markVanished(Logbook& logbook, const std::vector<IndexedLog>& rows, IndexingCounts& counts) {
    std::vector<std::filesystem::path> vanished;
    for (const IndexedLog& row : rows) {
        if (!row.missing && !present(row.log)) {
            vanished.push_back(row.log);
        }
    }
    counts.missing += static_cast<std::int64_t>(vanished.size());
    logbook.setMissing(vanished, true);
}

} // namespace

// Seconds and nanoseconds in one number: 5 s and 250 ns give 5000000250. A log without a sidecar
// gives nullopt, which equals the nullopt of its row, so it counts as unchanged.
std::optional<std::int64_t> sidecarMtimeNs(const std::filesystem::path& csv) {
    const auto status = statOf(sidecarPathOf(csv));
    if (!status) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(status->st_mtim.tv_sec) * 1'000'000'000 +
           status->st_mtim.tv_nsec;
}

IndexedCharge readIndexedCharge(const std::filesystem::path& csv) {
    // The time first: a sidecar written again while it is read is read
    // again next time, never taken for the older one.
    const std::optional<std::int64_t> mtime = sidecarMtimeNs(csv);
    // A sidecar that cannot be understood becomes a row with a problem text and does not stop the
    // run; exceptions of other types pass through.
    try {
        return indexedChargeOf(csv, readSidecar(sidecarPathOf(csv)), mtime, fallbackStartOf(csv));
    } catch (const ChargeLogError& e) {
        IndexedCharge charge = unreadableChargeOf(csv, e.message(), fallbackStartOf(csv));
        // Kept for an unreadable sidecar as well, so that it is not read again until it changes.
        charge.sidecarMtimeNs = mtime;
        return charge;
    }
}

std::vector<std::filesystem::path> findChargeLogs(std::span<const std::filesystem::path> folders) {
    std::vector<std::filesystem::path> logs;
    for (const std::filesystem::path& folder : folders) {
        std::error_code ec;
        // A folder that is not there is passed over, while an error during the listing throws. A
        // partial list is never returned.
        if (!std::filesystem::exists(folder, ec)) {
            continue;
        }
        std::filesystem::recursive_directory_iterator it(
            folder, std::filesystem::directory_options::skip_permission_denied, ec);
        // On an error increment turns the iterator into the end one, so `ec` has to be checked
        // after the loop to tell a failure from a finished listing.
        for (; !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            const std::filesystem::path& path = it->path();
            std::error_code typeError;
            if (path.filename().string().ends_with(kLogSuffix) &&
                it->symlink_status(typeError).type() == std::filesystem::file_type::regular) {
                logs.push_back(std::filesystem::absolute(path).lexically_normal());
            }
        }
        if (ec) {
            throw LogbookError("Cannot list " + folder.string() + ": " + ec.message());
        }
    }
    // Overlapping folders, such as /a and /a/b, find the same log twice. unique drops only
    // neighbours, hence the sort first.
    std::sort(logs.begin(), logs.end());
    logs.erase(std::unique(logs.begin(), logs.end()), logs.end());
    return logs;
}

IndexingCounts reindex(Logbook& logbook, std::span<const std::filesystem::path> folders,
                       const IndexingProgress& progress) {
    const std::vector<std::filesystem::path> logs = findChargeLogs(folders);
    const std::vector<IndexedLog> rows = logbook.indexedLogs();
    // Points into `rows`, which must not change while the map is in use.
    std::unordered_map<std::string, const IndexedLog*> rowOf;
    for (const IndexedLog& row : rows) {
        rowOf.emplace(row.log.string(), &row);
    }
    IndexingCounts counts;
    BatchedPut put(logbook, counts);
    for (std::size_t i = 0; i < logs.size(); ++i) {
        const std::filesystem::path& csv = logs[i];
        ++counts.logs;
        const auto found = rowOf.find(csv.string());
        const IndexedLog* row = found == rowOf.end() ? nullptr : found->second;
        // A log that was marked missing and is back is read again even if its sidecar time is the
        // same, so that a new row replaces the marked one.
        if (row && !row->missing && row->sidecarMtimeNs == sidecarMtimeNs(csv)) {
            ++counts.unchanged;
        } else {
            put.add(readIndexedCharge(csv), row != nullptr);
        }
        if (progress) {
            progress(i + 1, logs.size());
        }
    }
    put.flush();
    markVanished(logbook, rows, counts);
    return counts;
}

// Does not look for new logs, so counts.added stays 0. counts.logs is the number of rows, those of
// vanished logs included.
IndexingCounts reconcile(Logbook& logbook, const IndexingProgress& progress) {
    const std::vector<IndexedLog> rows = logbook.indexedLogs();
    IndexingCounts counts;
    BatchedPut put(logbook, counts);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const IndexedLog& row = rows[i];
        ++counts.logs;
        if (!present(row.log)) {
            // Marked below, with the others.
        } else if (row.missing || row.sidecarMtimeNs != sidecarMtimeNs(row.log)) {
            put.add(readIndexedCharge(row.log), true);
        } else {
            ++counts.unchanged;
        }
        if (progress) {
            progress(i + 1, rows.size());
        }
    }
    put.flush();
    markVanished(logbook, rows, counts);
    return counts;
}

} // namespace brevant
