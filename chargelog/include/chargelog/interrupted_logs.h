#pragma once
// Logs that a program left unfinished: it was killed, crashed, or the
// machine lost power before the charge's summary was written. Such a log is
// finished from the sidecar's last checkpoint and the rows written after it,
// with the end reason "interrupted", unless the charger had reported the
// end: a log with the summary written then, not final, is finished too, and
// keeps the charger's word and the figures at completion.
//
// A log whose CSV someone holds locked is being written (by this program, a
// second one, or the headless recorder) and is left alone; the lock is held
// while a log is finished, so that two programs never finish one log twice.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace brevant {

enum class InterruptedLogOutcome {
    Finished,        // its summary is written now
    InUse,           // a writer holds it
    AlreadyFinished, // it has its final summary
    NotBrevants,     // a CSV without a sidecar that another user or program left
};

// Finishes the log of `sidecar` (the CSV beside it has the same stem and
// ".bdf.csv"). Raises ChargeLogError when the sidecar or the CSV cannot be
// read, or the summary cannot be written; ChargeLogReadStopped when
// `stopRequested` said so.
InterruptedLogOutcome finishInterruptedLog(const std::filesystem::path& sidecar,
                                           const std::function<bool()>& stopRequested = {});

// The log of a program killed before it wrote the sidecar (it writes it
// just after creating the CSV): the CSV alone, whose rows are all there is
// of the charge. Finished only when it carries Brevant's header, belongs to
// this user and no program holds it; the sidecar written then has the
// summary of every row, the port from the log's name, no StartFrame, and
// says that the parameters are unknown (they are the defaults). Raises as
// finishInterruptedLog().
InterruptedLogOutcome finishLogWithoutSidecar(const std::filesystem::path& csv,
                                              const std::function<bool()>& stopRequested = {});

struct InterruptedLogSweepResult {
    std::vector<std::filesystem::path> finished; // their sidecars
    std::vector<std::string> problems;           // a log that could not be finished, each
};

// Every log in `folder` with a sidecar and a CSV, then every CSV without a
// sidecar; links are passed over. A missing folder has none. Sidecars
// written for CSVs alone are among `finished`.
// `stopRequested`, when given, is asked between logs and during long reads.
InterruptedLogSweepResult finishInterruptedLogs(const std::filesystem::path& folder,
                                                const std::function<bool()>& stopRequested = {});

} // namespace brevant
