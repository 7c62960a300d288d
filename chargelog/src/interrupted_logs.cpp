#include "chargelog/interrupted_logs.h"

#include "chargelog/charge_log_error.h"
#include "chargelog/log_reader.h"
#include "chargelog/sidecar.h"
#include "charger/charge_summary.h"
#include "common/system_error_text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace brevant {
namespace {

constexpr std::string_view kCsvExtension = ".bdf.csv";
constexpr std::string_view kSidecarExtension = ".json";

std::filesystem::path csvBeside(const std::filesystem::path& sidecar) {
    std::filesystem::path csv = sidecar;
    csv.replace_extension(std::string(kCsvExtension));
    return csv;
}

// The CSV locked against every other finisher and writer, or nothing when
// another holds it.
class CsvLock {
  public:
    explicit CsvLock(const std::filesystem::path& csv)
        : fd_(::open(csv.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY)) {
        if (fd_ < 0) {
            throw ChargeLogError("Cannot read " + csv.string() + ": " + systemErrorText(errno));
        }
        held_ = ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
    }
    ~CsvLock() { ::close(fd_); }
    CsvLock(const CsvLock&) = delete;
    CsvLock& operator=(const CsvLock&) = delete;

    bool held() const { return held_; }

  private:
    int fd_;
    bool held_ = false;
};

// A summary written when the charger reported the end is not final: the
// log went on after it.
bool hasFinalSummary(const ChargeSidecar& sidecar) {
    return sidecar.summary && sidecar.summary->isFinal;
}

// The summary of the checkpoint's charge with the rows after it. A charge
// the charger had reported completed keeps that end, and its figures at
// completion, from the checkpoint or from the rows. The
// checkpoint holds every gap: the writer puts a gap into the sidecar, with a
// new checkpoint, as soon as the line is back.
ChargeSummary finishedSummary(const ChargeSidecar& sidecar, std::vector<ChargeRow>& rowsAfter) {
    ChargeAccumulator accumulator = ChargeAccumulator::resume(sidecar.checkpoint);
    for (ChargeRow& row : rowsAfter) {
        accumulator.addRow(row);
    }
    return accumulator.summary(ChargeStop::Interrupted);
}

} // namespace

InterruptedLogOutcome finishInterruptedLog(const std::filesystem::path& sidecarPath,
                                           const std::function<bool()>& stopRequested) {
    const std::filesystem::path csv = csvBeside(sidecarPath);
    if (hasFinalSummary(readSidecar(sidecarPath))) {
        return InterruptedLogOutcome::AlreadyFinished;
    }
    const CsvLock lock(csv);
    if (!lock.held()) {
        return InterruptedLogOutcome::InUse;
    }
    // Read again under the lock: its writer may have finished it since.
    ChargeSidecar sidecar = readSidecar(sidecarPath);
    if (hasFinalSummary(sidecar)) {
        return InterruptedLogOutcome::AlreadyFinished;
    }
    ChargeLogContents after = readChargeLogRowsAfter(csv, sidecar.checkpoint.rows, stopRequested);
    sidecar.summary = finishedSummary(sidecar, after.rows);
    writeSidecarAtomically(sidecarPath, sidecar);
    return InterruptedLogOutcome::Finished;
}

InterruptedLogSweepResult finishInterruptedLogs(const std::filesystem::path& folder,
                                                const std::function<bool()>& stopRequested) {
    InterruptedLogSweepResult result;
    std::vector<std::filesystem::path> sidecars;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::filesystem::path& path = it->path();
        std::error_code typeError;
        if (path.extension() == kSidecarExtension && it->is_regular_file(typeError) &&
            std::filesystem::is_regular_file(csvBeside(path), typeError)) {
            sidecars.push_back(path);
        }
    }
    if (ec && ec != std::errc::no_such_file_or_directory) {
        result.problems.push_back("Cannot read " + folder.string() + ": " + ec.message());
    }
    std::sort(sidecars.begin(), sidecars.end());
    for (const auto& sidecar : sidecars) {
        if (stopRequested && stopRequested()) {
            break;
        }
        try {
            if (finishInterruptedLog(sidecar, stopRequested) == InterruptedLogOutcome::Finished) {
                result.finished.push_back(sidecar);
            }
        } catch (const ChargeLogReadStopped&) {
            break;
        } catch (const ChargeLogError& e) {
            result.problems.push_back(e.message());
        }
    }
    return result;
}

} // namespace brevant
