/*
 * Queues each logged charge's row in memory and writes it to the logbook database on a thread of
 * its own, so a caller of write() waits for a mutex and never for the disk. That thread opens the
 * file, reconciles it, then takes jobs first in, first out until it is told to stop and the queue
 * is empty. The mutex guards the queue, the flags and the problems, while the thread's connection
 * stays local to run(). Reads go through a second connection, which reader() opens once the thread
 * has opened the file.
 */
#include "pipeline/logbook_writer.h"

#include "chargelog/charge_log_error.h"
#include "logbook/charge_trend.h"
#include "logbook/log_indexing.h"
#include "logbook/logbook.h"
#include "logbook/logbook_error.h"
#include "logbook/logbook_file.h"

#include <chrono>
#include <utility>

namespace brevant {

namespace {

// The start of a charge whose log's name tells none: now, which is when
// such a charge is written.
std::int64_t nowUnixS() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

LogbookWriter::LogbookWriter(std::filesystem::path file)
    : file_(std::move(file)), thread_([this] { run(); }) {}

LogbookWriter::~LogbookWriter() {
    {
        const std::lock_guard lock(mutex_);
        // Set under the mutex, so the thread cannot miss it between testing its condition and
        // going to sleep.
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void LogbookWriter::write(const ChargeLogPaths& log, const ChargeSidecar& sidecar) {
    {
        const std::lock_guard lock(mutex_);
        // The job holds copies: the caller's sidecar may change or go before the thread gets to
        // it.
        jobs_.push_back({log, sidecar});
    }
    wake_.notify_one();
}

void LogbookWriter::note(const std::string& problem) {
    const std::lock_guard lock(mutex_);
    // Three writes that fail in a row give one message; a write that succeeds clears the flag, and
    // the next failure is told again.
    if (!failing_) {
        failing_ = true;
        problems_.push_back(problem);
    }
}

std::vector<std::string> LogbookWriter::takeProblems() {
    const std::lock_guard lock(mutex_);
    return std::exchange(problems_, {});
}

void LogbookWriter::waitUntilWritten() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return !busy_ && jobs_.empty(); });
}

void LogbookWriter::open(std::unique_ptr<Logbook>& logbook) {
    try {
        std::filesystem::create_directories(file_.parent_path());
        OpenedLogbook opened = openLogbook(file_, eventLoopTime());
        logbook = std::make_unique<Logbook>(std::move(opened.database));
        if (opened.notice) {
            const std::lock_guard lock(mutex_);
            // Not through note(): the notice would set failing_ and silence a real failure after
            // it.
            problems_.push_back(*opened.notice);
        }
    } catch (const LogbookError& e) {
        note(e.message());
    } catch (const std::filesystem::filesystem_error& e) {
        note("Cannot make the folder of the logbook " + file_.string() + ": " + e.code().message());
    }
    {
        const std::lock_guard lock(mutex_);
        opened_ = logbook != nullptr;
    }
    // Wakes reader() before the reconcile, which can go on while busy_ is still true.
    idle_.notify_all();
}

void LogbookWriter::run() {
    std::unique_ptr<Logbook> logbook;
    open(logbook);
    if (logbook) {
        try {
            reconcile(*logbook);
        } catch (const LogbookError& e) {
            note(e.message());
        }
    }
    std::unique_lock lock(mutex_);
    for (;;) {
        // With two jobs queued, the waiters woken after the first find jobs_ not empty and sleep
        // on: waitUntilWritten() needs both conditions.
        busy_ = false;
        idle_.notify_all();
        wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
        // Woken with nothing queued means stopping; jobs still queued at that time are taken
        // first.
        if (jobs_.empty()) {
            return;
        }
        busy_ = true;
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        // An open that failed is tried again at each job.
        if (!logbook) {
            open(logbook);
        }
        if (logbook) {
            try {
                logbook->put(indexedChargeOf(job.log.csv, job.sidecar, sidecarMtimeNs(job.log.csv),
                                             nowUnixS()));
                // The loop's own lock is released here, as it must be: note() and this guard take
                // the same mutex.
                const std::lock_guard written(mutex_);
                failing_ = false;
            } catch (const LogbookError& e) {
                note(e.message());
            }
        }
        lock.lock();
    }
}

Logbook* LogbookWriter::reader() {
    // reader_ is used without the mutex, so reader(), describedCell() and outliers() belong to one
    // calling thread.
    if (!reader_) {
        std::unique_lock lock(mutex_);
        // The writer's open comes first: it may move a broken file aside.
        idle_.wait(lock, [&] { return opened_ || !busy_; });
        if (!opened_) {
            return nullptr;
        }
        lock.unlock();
        try {
            reader_ = std::make_unique<Logbook>(sqlite::Database(file_));
        } catch (const LogbookError&) {
            return nullptr;
        }
    }
    return reader_.get();
}

CellInfo LogbookWriter::describedCell(const std::string& id) {
    if (Logbook* logbook = reader()) {
        try {
            if (std::optional<CellInfo> cell = logbook->cell(id)) {
                return *cell;
            }
        } catch (const LogbookError&) {
            // The id alone: the writer tells what is wrong with the file.
        }
    }
    CellInfo cell;
    cell.id = id;
    return cell;
}

std::vector<fences::FlaggedFigure> LogbookWriter::outliers(const ChargeLogPaths& log,
                                                           const ChargeSidecar& sidecar) {
    // Tested before reader(), so a charge with nothing to compare does not wait for the open.
    if (!sidecar.cell || !sidecar.summary) {
        return {};
    }
    Logbook* logbook = reader();
    if (!logbook) {
        return {};
    }
    try {
        return outliersOf(*logbook, indexedChargeOf(log.csv, sidecar, std::nullopt, nowUnixS()));
    } catch (const LogbookError&) {
        // The figures are told without their flags; the writer tells why.
        return {};
    }
}

void BoardLogbook::chargeStarted(const ChargeSidecar& sidecar,
                                 const std::optional<ChargeLogPaths>& log) {
    if (log) {
        writer_.write(*log, sidecar);
    }
}

void BoardLogbook::chargeReportedEnd(const ChargeSidecar& sidecar,
                                     const std::optional<ChargeLogPaths>& log) {
    if (log) {
        writer_.write(*log, sidecar);
    }
}

void BoardLogbook::chargeEnded(const ChargeSidecar& sidecar,
                               const std::optional<ChargeLogPaths>& log) {
    // The last of up to three jobs for a charge; the queue keeps their order, so the sidecar of
    // its end is written last.
    if (log) {
        writer_.write(*log, sidecar);
    }
}

} // namespace brevant
