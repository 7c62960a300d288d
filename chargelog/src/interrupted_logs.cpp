#include "chargelog/interrupted_logs.h"

#include "chargelog/charge_log_error.h"
#include "chargelog/csv_format.h"
#include "chargelog/log_reader.h"
#include "chargelog/logged_charge.h"
#include "chargelog/sidecar.h"
#include "charger/charge_summary.h"

#include <algorithm>
#include <string>
#include <sys/file.h>
#include <unistd.h>

namespace brevant {
namespace {

constexpr std::string_view kCsvExtension = ".bdf.csv";
constexpr std::string_view kSidecarExtension = ".json";

// Swaps just the last extension: "x.json" becomes "x.bdf.csv".
std::filesystem::path csvBeside(const std::filesystem::path& sidecar) {
    std::filesystem::path csv = sidecar;
    csv.replace_extension(std::string(kCsvExtension));
    return csv;
}

// Locks the CSV that was opened and checked, against every other finisher
// and writer; false when another holds it.
bool lockAgainstOthers(const ChargeLogInput& csv) {
    return ::flock(csv.descriptor(), LOCK_EX | LOCK_NB) == 0;
}

// The port of "<start>_<port>[-<n>].bdf.csv", as the logger named it.
std::string portLabelInName(const std::filesystem::path& csv) {
    constexpr std::size_t kStartLength = std::string_view("0000-00-00T00-00-00_").size();
    std::string name = csv.filename().string();
    if (!chargeStartInName(csv) || name.size() <= kStartLength + kCsvExtension.size()) {
        return {};
    }
    name = name.substr(kStartLength, name.size() - kStartLength - kCsvExtension.size());
    // A second log of the same second and port got "-2", "-3", ...
    const std::size_t dash = name.rfind('-');
    if (dash != std::string::npos && dash > 0 && dash + 1 < name.size() &&
        name.find_first_not_of("0123456789", dash + 1) == std::string::npos &&
        name[dash + 1] != '0' && name.substr(dash + 1) != "1") {
        name.resize(dash);
    }
    return name;
}

// The writer puts its header into the file in one write as it creates it.
bool hasChargeLogHeader(const ChargeLogInput& csv) {
    const std::string header = csvHeaderLine();
    std::string start(header.size(), '\0');
    const ssize_t n = ::pread(csv.descriptor(), start.data(), start.size(), 0);
    return n == static_cast<ssize_t>(header.size()) && start == header;
}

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
    // Continues from the checkpoint's totals, so `rowsAfter` must start right behind the
    // checkpoint's last row, or rows would be counted twice or missed.
    ChargeAccumulator accumulator = ChargeAccumulator::resume(sidecar.checkpoint);
    for (ChargeRow& row : rowsAfter) {
        accumulator.addRow(row);
    }
    return accumulator.summary(ChargeStop::Interrupted);
}

} // namespace

InterruptedLogOutcome finishInterruptedLog(const std::filesystem::path& sidecarPath,
                                           const std::function<bool()>& stopRequested) {
    const std::filesystem::path csvPath = csvBeside(sidecarPath);
    if (hasFinalSummary(readSidecar(sidecarPath))) {
        return InterruptedLogOutcome::AlreadyFinished;
    }
    ChargeLogInput csv(csvPath, LinkRule::Refuse);
    if (!lockAgainstOthers(csv)) {
        return InterruptedLogOutcome::InUse;
    }
    // Read again under the lock: its writer may have finished it since.
    ChargeSidecar sidecar = readSidecar(sidecarPath);
    if (hasFinalSummary(sidecar)) {
        return InterruptedLogOutcome::AlreadyFinished;
    }
    ChargeLogContents after = readChargeLogRowsAfter(csv, sidecar.checkpoint.rows, stopRequested);
    // A checkpoint is taken after rows that are in the file: one that claims
    // more would give a summary of rows nobody logged.
    if (after.rowsSkipped < sidecar.checkpoint.rows) {
        throw ChargeLogError(sidecarPath.string() +
                             ": not a charge log sidecar: checkpoint.rows is " +
                             std::to_string(sidecar.checkpoint.rows) + ", and the log holds " +
                             std::to_string(after.rowsSkipped));
    }
    sidecar.summary = finishedSummary(sidecar, after.rows);
    writeSidecarAtomically(sidecarPath, sidecar);
    return InterruptedLogOutcome::Finished;
}

InterruptedLogOutcome finishLogWithoutSidecar(const std::filesystem::path& csvPath,
                                              const std::function<bool()>& stopRequested) {
    ChargeLogInput csv(csvPath, LinkRule::Refuse);
    // Another user's file, or another program's, in a folder shared with
    // others is theirs to finish.
    if (csv.owner() != ::geteuid() || !hasChargeLogHeader(csv)) {
        return InterruptedLogOutcome::NotBrevants;
    }
    if (!lockAgainstOthers(csv)) {
        return InterruptedLogOutcome::InUse;
    }
    const std::filesystem::path sidecarPath = sidecarPathOf(csvPath);
    std::error_code ec;
    if (std::filesystem::symlink_status(sidecarPath, ec).type() !=
        std::filesystem::file_type::not_found) {
        // Written by its program since the folder was listed, or put there by
        // someone else: not a log without a sidecar any more.
        return InterruptedLogOutcome::AlreadyFinished;
    }
    ChargeLogContents contents = readChargeLogRowsAfter(csv, 0, stopRequested);
    ChargeAccumulator accumulator;
    for (ChargeRow& row : contents.rows) {
        accumulator.addRow(row);
    }
    ChargeSidecar sidecar;
    sidecar.parametersKnown = false;
    sidecar.parameters = defaultChargeParameters();
    sidecar.portLabel = portLabelInName(csvPath);
    sidecar.checkpoint = accumulator.checkpoint();
    sidecar.summary = accumulator.summary(ChargeStop::Interrupted);
    writeSidecarAtomically(sidecarPath, sidecar);
    return InterruptedLogOutcome::Finished;
}

InterruptedLogSweepResult finishInterruptedLogs(const std::filesystem::path& folder,
                                                const std::function<bool()>& stopRequested) {
    InterruptedLogSweepResult result;
    // Sidecars with their CSV, and CSVs alone, each by its own name. The
    // folder may be one others write to: only regular files count, not links.
    std::vector<std::filesystem::path> sidecars;
    std::vector<std::filesystem::path> lonelyCsvs;
    auto isRegular = [](const std::filesystem::path& path) {
        std::error_code typeError;
        return std::filesystem::symlink_status(path, typeError).type() ==
               std::filesystem::file_type::regular;
    };
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::filesystem::path& path = it->path();
        if (!isRegular(path)) {
            continue;
        }
        if (path.extension() == kSidecarExtension && isRegular(csvBeside(path))) {
            sidecars.push_back(path);
        } else if (path.filename().string().ends_with(kCsvExtension)) {
            std::error_code sidecarError;
            if (std::filesystem::symlink_status(sidecarPathOf(path), sidecarError).type() ==
                std::filesystem::file_type::not_found) {
                lonelyCsvs.push_back(path);
            }
        }
    }
    if (ec && ec != std::errc::no_such_file_or_directory) {
        result.problems.push_back("Cannot read " + folder.string() + ": " + ec.message());
    }
    std::sort(sidecars.begin(), sidecars.end());
    std::sort(lonelyCsvs.begin(), lonelyCsvs.end());
    auto finishEach = [&](const std::vector<std::filesystem::path>& files, auto finish,
                          auto finishedName) {
        for (const auto& file : files) {
            if (stopRequested && stopRequested()) {
                return false;
            }
            try {
                if (finish(file, stopRequested) == InterruptedLogOutcome::Finished) {
                    result.finished.push_back(finishedName(file));
                }
            } catch (const ChargeLogReadStopped&) {
                return false;
            } catch (const ChargeLogError& e) {
                result.problems.push_back(e.message());
            }
        }
        return true;
    };
    const auto same = [](const std::filesystem::path& file) { return file; };
    if (finishEach(sidecars, &finishInterruptedLog, same)) {
        finishEach(lonelyCsvs, &finishLogWithoutSidecar, &sidecarPathOf);
    }
    return result;
}

} // namespace brevant
