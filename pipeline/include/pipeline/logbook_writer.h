#pragma once
// The logbook as the programs that log write it: each logged charge's row
// when it starts, when the charger first reports its end and when it ends,
// on a thread of the writer's own, so that a logbook another program holds
// (or a slow disk) never holds up a line. Opened on that thread, and then
// reconciled with the sidecars in the background (logs changed or gone
// while no program ran).
//
// Several boards share one writer, and one connection. A charge's row is
// written from its sidecar as the logger handed it to the disk, not read
// back from the file, which may not hold it yet.

#include "chargelog/log_naming.h"
#include "chargelog/sidecar.h"
#include "common/time_source.h"
#include "logbook/fences.h"
#include "pipeline/board_observer.h"

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace brevant {

class Logbook;

class LogbookWriter {
  public:
    // A file moved aside is named by the machine's clock, which the
    // writer's thread reads: not a caller's clock, which a test may move on
    // its own thread.
    explicit LogbookWriter(std::filesystem::path file);
    // Writes what is queued, then closes.
    ~LogbookWriter();
    LogbookWriter(const LogbookWriter&) = delete;
    LogbookWriter& operator=(const LogbookWriter&) = delete;

    const std::filesystem::path& file() const { return file_; }

    // Queues the row of the charge logged at `log`.
    void write(const ChargeLogPaths& log, const ChargeSidecar& sidecar);

    // The figures of the charge `sidecar` describes outside the fences of
    // its cell's earlier charges in the logbook (charge_trend.h), read on
    // the caller's thread; none without a cell, a summary, or a logbook.
    std::vector<fences::FlaggedFigure> outliers(const ChargeLogPaths& log,
                                                const ChargeSidecar& sidecar);

    // The cell `id` as the logbook describes it (its newest charge's
    // description), read on the caller's thread; the id alone when the
    // logbook does not know it or cannot be read.
    CellInfo describedCell(const std::string& id);

    // What went wrong since the last call, each told once until the
    // logbook works again: a file moved aside, a write that failed.
    std::vector<std::string> takeProblems();

    // Until everything queued so far (and the reconcile) is written.
    void waitUntilWritten();

    // The caller's own connection to the logbook, for what it reads and
    // changes on its thread (the user's edits of past charges), once the
    // writer has brought the file to its schema; none when it could not.
    Logbook* reader();

  private:
    struct Job {
        ChargeLogPaths log;
        ChargeSidecar sidecar;
    };

    void run();
    void open(std::unique_ptr<Logbook>& logbook);
    void note(const std::string& problem);

    std::filesystem::path file_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Job> jobs_;
    bool busy_ = true; // opening and reconciling first
    bool stopping_ = false;
    bool opened_ = false;
    std::vector<std::string> problems_;
    bool failing_ = false;
    // The caller's own connection, for outliers(); opened once the writer
    // has brought the file to its schema.
    std::unique_ptr<Logbook> reader_;
    std::thread thread_; // last: it uses the members above
};

// Hands a board's logged charges to a writer.
class BoardLogbook : public BoardObserver {
  public:
    explicit BoardLogbook(LogbookWriter& writer) : writer_(writer) {}

    void chargeStarted(const ChargeSidecar& sidecar,
                       const std::optional<ChargeLogPaths>& log) override;
    void chargeReportedEnd(const ChargeSidecar& sidecar,
                           const std::optional<ChargeLogPaths>& log) override;
    void chargeEnded(const ChargeSidecar& sidecar,
                     const std::optional<ChargeLogPaths>& log) override;

  private:
    LogbookWriter& writer_;
};

} // namespace brevant
