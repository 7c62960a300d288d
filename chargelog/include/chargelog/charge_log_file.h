#pragma once
// The CSV of one charge as it is written: rows gather in memory and are
// handed to the kernel at least once a second, and synced to the disk at
// least every 10 s by the sync worker. After a crash (or kill -9) the file
// holds every row older than about a second; only its last line can be torn,
// and the reader drops that. The file is locked (flock) while it is written,
// so a second program never takes a live log for an interrupted one.
//
// A write that fails (a full disk, an I/O error) is raised once as
// ChargeLogError; the file keeps every row written before it and nothing is
// written any more.

#include "chargelog/csv_format.h"
#include "chargelog/log_naming.h"
#include "charger/charge_row.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace brevant {

class DiskSyncWorker;

// The write(2) the file uses; tests give one that fails.
using FileWrite = std::function<ssize_t(int fd, const void* data, std::size_t size)>;

// Told of each piece of the CSV once the kernel has taken all of it: its
// offset in the file and its bytes, whole lines, each piece right after the
// one before. It must not throw.
using ChargeLogWritten = std::function<void(std::uint64_t offset, std::string_view bytes)>;

class ChargeLogFile {
  public:
    static constexpr std::int64_t kHandOverEveryMs = 1000;
    static constexpr std::int64_t kSyncEveryMs = 10000;
    // A buffer this full is handed over at once, whatever the time.
    static constexpr std::size_t kHandOverAtBytes = 256 * 1024;

    // Creates the CSV under the first free choice of names for `csv` (see
    // chargeLogPaths), locks it and writes the header. A name is taken when
    // its CSV or its sidecar is there in any form, a dangling link included:
    // others who can write the folder may plant one where the next log will
    // go. A header that cannot be written leaves no file. Raises
    // ChargeLogError "Cannot create <file>: <reason>", or "Cannot write
    // <file>: ..." for the header.
    ChargeLogFile(const std::filesystem::path& csv, DiskSyncWorker& sync, std::int64_t nowMs,
                  FileWrite write = {});
    // Closes; an error then is dropped.
    ~ChargeLogFile();
    ChargeLogFile(const ChargeLogFile&) = delete;
    ChargeLogFile& operator=(const ChargeLogFile&) = delete;

    // The CSV taken, and its sidecar's name.
    const std::filesystem::path& path() const { return paths_.csv; }
    const ChargeLogPaths& paths() const { return paths_; }

    // Adds the row; hands the rows over when that is due.
    void append(const ChargeRow& row, std::int64_t nowMs);
    // Hands the rows over and asks for a sync when they are due; for a timer,
    // so that rows do not wait in memory while no frames come.
    void handOverIfDue(std::int64_t nowMs);
    // Hands everything over, asks for a sync and lets go of the file. The
    // lock goes once that sync is done.
    void close();

    // True after a write failed: nothing more is written.
    bool failed() const { return failed_; }
    // Told "Cannot write <file>: <reason>", on the sync worker, when a sync
    // of the rows fails.
    void setSyncFailureReport(std::function<void(const std::string& message)> report) {
        syncFailed_ = std::move(report);
    }

    // From now on; told at once of the header when no row has been handed
    // over yet, so that it sees the file from its first byte.
    void setWrittenObserver(ChargeLogWritten observer);

    // A second descriptor of the open CSV, which keeps its lock after
    // close() until it is closed too; -1 when the file is closed or the
    // process is out of descriptors.
    int duplicateLockHolder() const;
    std::uint64_t rowsWritten() const { return rowsWritten_; }

  private:
    void handOver();
    void requestSync();
    void fail(int error);

    ChargeLogPaths paths_;
    DiskSyncWorker& sync_;
    FileWrite write_;
    std::function<void(const std::string& message)> syncFailed_;
    ChargeLogWritten written_;
    std::uint64_t bytesHandedOver_ = 0;
    int fd_ = -1;
    std::string buffer_;
    CsvNumberTexts numberTexts_;
    std::uint64_t rowsBuffered_ = 0;
    std::uint64_t rowsWritten_ = 0;
    std::int64_t lastHandOverMs_ = 0;
    std::int64_t lastSyncMs_ = 0;
    bool failed_ = false;
};

} // namespace brevant
