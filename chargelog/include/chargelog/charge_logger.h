#pragma once
// The charge log of a running program: one log (CSV and sidecar) per charge,
// fed with every frame as the line's extraction cuts it, so that a handler
// that waits (an error box) never holds the log back.
//
// A charge runs from a StartFrame to the next one or to the end of the
// program. Closing the line (Start) and losing the device do not end it:
// they leave a gap, across which nothing is integrated.
//
// When the charger reports the end of its charge ("Charge completed", or an
// error), the charge is summed up at once, in the sidecar and to an
// observer, though it has not ended: the charger may top the battery up, and
// its frames go on into the same log until the next StartFrame or the end of
// the program, where the final summary is written.
//
// Problems are told through the report callback, each once: a charges
// folder that cannot be written (the charges are recorded, not logged), a
// write that fails (logging of that charge stops, the rows before stay).
// A charge's log tells one trouble at most, the first, though a full disk
// fails its checkpoints and summary after it; a charge's last writes are
// told by the first tick after the worker is through with them.

#include "chargelog/charge_log_file.h"
#include "chargelog/disk_sync_worker.h"
#include "chargelog/log_naming.h"
#include "chargelog/sidecar.h"
#include "charger/charge_parameters.h"
#include "charger/charge_summary.h"
#include "charger/decoded_status_frame.h"
#include "common/time_source.h"

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brevant {

struct ChargeLogClock {
    std::function<std::int64_t()> monotonicMs;             // the test time's clock
    std::function<std::int64_t()> unixMs;                  // UTC
    std::function<std::tm(std::int64_t unixMs)> localTime; // for the file names
};

// The clocks of the machine.
ChargeLogClock systemChargeLogClock();
// The clocks of `time`, which must outlive the logger.
ChargeLogClock chargeLogClockOn(const TimeSource& time);

struct ChargeLogSetup {
    std::filesystem::path folder; // the charges folder; made when missing
    std::string programVersion;
    ChargeLogClock clock = systemChargeLogClock();
    FileWrite write; // the CSV's write(2); empty: the system's
    // Off: charges are followed (their totals, for the window) but no files
    // are written.
    bool logging = true;
    // The disk worker the logs share with others' (a recorder's ports);
    // none: the logger has one of its own. It must outlive the logger.
    DiskSyncWorker* worker = nullptr;
};

using ChargeLogReport = std::function<void(const std::string& message)>;

// A charge that has just ended: its sidecar with the summary (also when the
// charge was not logged), and its files when it was.
using ChargeEndObserver =
    std::function<void(const ChargeSidecar& sidecar, const std::optional<ChargeLogPaths>& log)>;

// What became of an ended charge's summary on the disk.
struct SummaryWrite {
    ChargeLogPaths log;
    std::optional<std::string> error; // none: the sidecar holds the summary
};
using SummaryWriteReport = std::function<void(const SummaryWrite& write)>;

// Follows each logged charge's CSV as it is written, for what is derived
// from it while the charge runs (the pyramid beside it, a live zoom). Told
// on the logger's thread, in this order: logStarted, then the rows, pieces
// and gaps as they come, then logClosed. A charge that is not logged (or
// whose log could not be created) is not told. It must not throw.
class ChargeLogFollower {
  public:
    virtual ~ChargeLogFollower() = default;
    // The log of a charge that has just started.
    virtual void logStarted(const ChargeLogPaths& paths) = 0;
    // A row the log appends, before it reaches the file; none after a
    // write failed.
    virtual void rowAppended(const ChargeRow& row) = 0;
    // A piece of the CSV the kernel has taken (ChargeLogWritten): the header
    // first, at 0.
    virtual void written(std::uint64_t offset, std::string_view bytes) = 0;
    // A gap of the charge, as the sidecar gets it: before the rows after it.
    virtual void gap(const ChargeGap& gap) = 0;
    // The CSV is closed: `whole` when no write of it failed, so that it
    // ends with the last piece told.
    virtual void logClosed(bool whole) = 0;
};

// The reasons of the gaps the program leaves: its line closed (Start, or the
// window closing) and its device gone.
inline constexpr char kLineClosedGap[] = "line closed";
inline constexpr char kDeviceLostGap[] = "device lost";

class ChargeLogger {
  public:
    static constexpr std::int64_t kCheckpointEveryMs = 10000;

    // `parameters` is the one live parameter set; it must outlive the logger.
    ChargeLogger(ChargeLogSetup setup, const ChargeParameters& parameters, ChargeLogReport report);
    // Ends a running charge ("program exit") and waits for its files.
    ~ChargeLogger();
    ChargeLogger(const ChargeLogger&) = delete;
    ChargeLogger& operator=(const ChargeLogger&) = delete;

    // Where the next charges go, or that they are not logged. A running
    // charge keeps the log it began with (or none): a log that starts or ends
    // halfway would pass for a whole charge.
    void setDestination(bool logging, const std::filesystem::path& folder);
    bool logging() const { return setup_.logging; }
    const std::filesystem::path& folder() const { return setup_.folder; }

    // Told at the end of every charge, after its sidecar has been handed to
    // the disk (the end of the program included).
    void setChargeEndObserver(ChargeEndObserver observer) { endObserver_ = std::move(observer); }
    // Told when the charger first reports the end of the running charge, and
    // again only when it reports another end (an error after completing),
    // after the sidecar with that summary, not final, has been handed to the
    // disk.
    void setReportedEndObserver(ChargeEndObserver observer) {
        reportedEndObserver_ = std::move(observer);
    }

    // Told, from tick(), of every logged charge once its summary is on the
    // disk or could not be written (a full disk): a program that must say
    // so learns it of that charge. Without one, a summary that cannot be
    // written is told through the report callback as any failed write is.
    void setSummaryWriteReport(SummaryWriteReport report) { summaryReport_ = std::move(report); }

    // Told of the logs from the next charge on; none: nobody. It must
    // outlive the logger or be replaced first.
    void setLogFollower(ChargeLogFollower* follower) { follower_ = follower; }

    // The port the next frames come from (at Start).
    void setPort(const std::string& label, const std::string& devicePath);

    void onStartFrame(std::span<const std::uint8_t> frame);
    void onStatusFrame(std::span<const std::uint8_t> frame);
    // The same frame decoded already (with the live parameters), as the
    // board's pipeline decodes every frame once for all who read it.
    void onStatusFrame(const DecodedStatusFrame& frame);

    // The line is closed or the device went away. The gap ends with the
    // first row after it, when the charger speaks again: a line that is
    // back but silent is still a gap.
    void lineWentAway(const std::string& reason);

    // Looks for changed parameters and notes them in the sidecar at once.
    void parametersChanged();

    // The cell on the charger from now on, none when it is not known: the
    // running charge's sidecar is written again with it, and the next
    // charges take it. Raises ChargeLogError "The cell's <problem>" (see
    // cellProblem) and keeps the cell it had.
    void setCell(std::optional<CellInfo> cell);
    const std::optional<CellInfo>& cell() const { return cell_; }

    // The running charge's note, written to its sidecar at once; between
    // charges, the next charge's. Raises ChargeLogError "The note <problem>"
    // (see noteProblem).
    void setNote(std::string note);

    // For a log converted again: the running charge is the one `original`
    // describes, and keeps its id, machine, cell and note. The cell for the
    // next charges stays as it was.
    void keepIdentityOf(const ChargeSidecar& original);

    // A StatusFrame failed the recorder's steps: counted in the running
    // charge's summary, and in its checkpoints from the next one on.
    void frameFailed();

    // About once a second: hands rows to the kernel, writes a checkpoint
    // every 10 s, tells what the worker could not write and the summaries
    // it has written.
    void tick();

    // Ends the running charge, if any, and gives its summary as the sidecar
    // holds it: with a gap still open closed at the end.
    std::optional<ChargeSummary> endCharge(ChargeStop stop);

    // The running charge's log, when it is being written.
    std::optional<ChargeLogPaths> currentLog() const;
    // The running charge's sidecar as last handed to the disk; none between
    // charges.
    const ChargeSidecar* runningSidecar() const;
    bool chargeRunning() const { return charge_ != nullptr; }
    const ChargeAccumulator* accumulator() const;
    // The running charge's last row as logged (its step, capacity and energy
    // filled in), and how many it has taken; none and 0 between charges.
    const ChargeRow* latestRow() const;
    std::int64_t rowsTaken() const;

    // Waits for the files' pending writes (tests, shutdown); on a shared
    // worker, for those of the loggers that gave theirs earlier too.
    void waitForFiles() { worker_.waitUntilDone(); }

  private:
    struct Charge;

    double testTime() const;
    void startCharge(std::span<const std::uint8_t> frame);
    void takeRow(ChargeRow row);
    void writeSidecar();
    void summarizeReportedEnd();
    void writeSummary();
    void closeGap();
    void noteGap(const ChargeGap& gap);
    void tell(const std::string& message);
    void stopLogging(const std::string& message);
    void tellEndedChargesTroubles();

    // First: they outlive the files that post to the worker.
    std::unique_ptr<DiskSyncWorker> ownWorker_; // none when one is given
    DiskSyncWorker& worker_;
    ChargeLogSetup setup_;
    const ChargeParameters& parameters_;
    ChargeLogReport report_;
    ChargeEndObserver endObserver_;
    ChargeEndObserver reportedEndObserver_;
    SummaryWriteReport summaryReport_;
    ChargeLogFollower* follower_ = nullptr;
    // Filled by the worker, emptied by tick().
    struct SummaryWrites;
    std::shared_ptr<SummaryWrites> summaryWrites_;
    struct LogTroubles;
    // Of the charges ended whose files the worker may still be writing.
    std::vector<std::shared_ptr<LogTroubles>> endedTroubles_;
    std::string portLabel_ = "port";
    std::string devicePath_;
    bool folderReported_ = false;
    bool idTroubleReported_ = false;
    std::optional<CellInfo> cell_;
    std::string nextNote_; // for the next charge, set while none ran
    std::unique_ptr<Charge> charge_;
};

} // namespace brevant
