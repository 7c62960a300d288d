/*
 * Carries out the commands that work on the logbook. Each takes its options, the logbook and the
 * output streams from the CommandContext and reports failure by throwing. The listing commands
 * query the logbook, then print either a table or records. Those that name a log first turn it
 * into a checked, absolute path; the two that edit hold the log's lock while they change its
 * sidecar and then its row.
 */
#include "log_commands.h"

#include "charge_log_lock.h"
#include "charge_records.h"
#include "charge_tables.h"
#include "chargelog/charge_log_error.h"
#include "chargelog/logged_charge.h"
#include "common/system_error_text.h"
#include "logbook/charge_edits.h"
#include "logbook/charge_trend.h"
#include "logbook/log_indexing.h"
#include "logbook/logbook_error.h"
#include "store/log_settings.h"

#include <cerrno>
#include <ostream>
#include <span>
#include <sys/stat.h>
#include <vector>

namespace brevant::logtool {

namespace {

constexpr std::string_view kLogSuffix = ".bdf.csv";

// Records as one JSON array, an object a line, or as CSV under `keys`;
// written a block at a time.
template <typename Item, typename ToRecord>
void writeRecords(std::ostream& out, OutputFormat format, std::span<const std::string_view> keys,
                  std::span<const Item> items, ToRecord toRecord) {
    // The block is written out once it reaches this size, so memory does not grow with the number
    // of items.
    constexpr std::size_t kBlockBytes = 64 * 1024;
    std::string block;
    const bool csv = format == OutputFormat::Csv;
    block += csv ? csvHeader(keys) + "\n" : "[";
    // Comes before each object, so no comma trails the last: two items give "[\n{..},\n{..}\n]\n",
    // and none give "[]\n". CSV has its header even without items.
    const char* separator = "\n";
    for (const Item& item : items) {
        if (csv) {
            block += csvLine(toRecord(item)) + "\n";
        } else {
            block += separator;
            appendJson(block, toRecord(item));
            separator = ",\n";
        }
        if (block.size() >= kBlockBytes) {
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
            block.clear();
        }
    }
    if (!csv) {
        block += items.empty() ? "]\n" : "\n]\n";
    }
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
}

// The logbook's edit of a charge, whose sidecar is written first: a row
// that could not follow is mended by the next reindex.
void changeSidecarThenRow(const std::filesystem::path& csv, const std::function<void()>& edit) {
    // The message is true only if `edit` writes the sidecar before it touches the logbook. Other
    // exceptions pass through unchanged.
    try {
        edit();
    } catch (const LogbookError& e) {
        throw LogbookError("The sidecar of " + csv.string() +
                           " was changed, but the logbook was not (" + e.message() +
                           "); brevant-log reindex brings it in line");
    }
}

// A cell or a note that no sidecar may hold is the command line's fault.
void refuse(const std::string& what, const std::optional<std::string>& problem) {
    // The problem is joined straight onto `what`, which therefore ends in the middle of a
    // sentence, with a space.
    if (problem) {
        throw UsageError(what + *problem);
    }
}

// Three cases: an option not given leaves the field alone, an empty one clears it, any other
// replaces it.
void applyText(std::optional<std::string>& field, const std::optional<std::string>& given) {
    if (given) {
        field = given->empty() ? std::nullopt : given;
    }
}

} // namespace

std::filesystem::path chargeLogGiven(const std::filesystem::path& given) {
    // A file named just ".bdf.csv" is refused too, as nothing stands before the suffix.
    if (!given.filename().string().ends_with(kLogSuffix) ||
        given.filename().string() == kLogSuffix) {
        throw UsageError("LOG must be a charge log's CSV (*.bdf.csv), not " + given.string());
    }
    // The logbook is searched by this path, so different spellings must come out alike: given in
    // /data, "a/../b.bdf.csv" becomes "/data/b.bdf.csv". This works on the text alone and resolves
    // no symbolic links.
    const std::filesystem::path csv = std::filesystem::absolute(given).lexically_normal();
    struct stat status {};
    // lstat looks at the link itself, so a symbolic link fails the check for a regular file below,
    // even when it points to one.
    if (::lstat(csv.c_str(), &status) != 0) {
        throw ChargeLogError("Cannot open " + given.string() + ": " + systemErrorText(errno));
    }
    if (!S_ISREG(status.st_mode)) {
        throw ChargeLogError(given.string() + " is not a regular file");
    }
    return csv;
}

void reindexCommand(const CommandContext& context) {
    const LogEnvironment& environment = context.environment;
    std::vector<std::filesystem::path> folders = context.options.folders;
    // All the folders given are checked before any is indexed, so a mistyped one stops the command
    // with the logbook unchanged.
    for (const std::filesystem::path& folder : folders) {
        std::error_code ec;
        if (!std::filesystem::is_directory(folder, ec)) {
            throw LogbookError(
                "Cannot index " + folder.string() + ": " +
                (std::filesystem::exists(folder, ec) ? "not a folder" : "no such folder"));
        }
    }
    if (folders.empty()) {
        // No log yet is no error: the folder is made with the first.
        const LogSettings settings = readLogSettings(environment.settingsFile);
        folders.push_back(settings.folder ? *settings.folder : environment.chargesFolder);
    }
    bool progressShown = false;
    IndexingProgress progress;
    // Without a terminal `progress` stays empty, so a redirected error stream gets no progress
    // text.
    if (environment.errIsTerminal) {
        progress = [&](std::size_t done, std::size_t total) {
            // A few hundred updates at most, whatever the number of logs.
            if (done % 64 == 0 || done == total) {
                *environment.err << "\rIndexing " << done << '/' << total << std::flush;
                // Remembers that the cursor stands at the end of a progress line, which must be
                // ended before anything else is printed.
                progressShown = true;
            }
        };
    }
    IndexingCounts counts;
    // On any failure the progress line is ended first, so that the error message starts on a line
    // of its own; the exception then goes on as it was.
    try {
        counts = reindex(context.logbook, folders, progress);
    } catch (...) {
        if (progressShown) {
            *environment.err << '\n';
        }
        throw;
    }
    if (progressShown) {
        *environment.err << '\n';
    }
    *environment.out << counts.logs << " logs: " << counts.added << " added, " << counts.updated
                     << " updated, " << counts.unchanged << " unchanged, " << counts.unreadable
                     << " unreadable, " << counts.missing << " missing\n";
}

void chargesCommand(const CommandContext& context) {
    const LogOptions& options = context.options;
    // An option not given leaves its part of the filter unset.
    ChargeFilter filter;
    filter.cellId = options.cellId;
    filter.port = options.port;
    filter.sinceUnixS = options.sinceUnixS;
    const std::vector<IndexedCharge> charges = context.logbook.charges(filter);
    std::ostream& out = *context.environment.out;
    if (options.format == OutputFormat::Table) {
        out << chargesTable(charges);
        return;
    }
    writeRecords(out, options.format, kChargeKeys, std::span(charges), chargeRecord);
}

void cellsCommand(const CommandContext& context) {
    const std::vector<LoggedCell> cells = context.logbook.cells();
    std::ostream& out = *context.environment.out;
    if (context.options.format == OutputFormat::Table) {
        out << cellsTable(cells);
        return;
    }
    writeRecords(out, context.options.format, kCellKeys, std::span(cells), cellRecord);
}

void trendCommand(const CommandContext& context) {
    // The parsed options must hold the ID by now, as it is dereferenced without a check.
    const std::vector<TrendEntry> trend = cellTrend(context.logbook, *context.options.cellId);
    std::ostream& out = *context.environment.out;
    if (context.options.format == OutputFormat::Table) {
        out << trendTable(trend);
        return;
    }
    // The header has to follow the order of the record's fields: the charge's keys first, then the
    // trend's.
    std::vector<std::string_view> keys(kChargeKeys.begin(), kChargeKeys.end());
    keys.insert(keys.end(), kTrendKeys.begin(), kTrendKeys.end());
    writeRecords(out, context.options.format, keys, std::span(trend), trendRecord);
}

void showCommand(const CommandContext& context) {
    const std::filesystem::path csv = chargeLogGiven(context.options.log);
    std::optional<IndexedCharge> charge = context.logbook.chargeAt(csv);
    // A row older than its sidecar, or none yet: the sidecar is the truth,
    // and the logbook learns it too.
    if (!charge || charge->missing || charge->sidecarMtimeNs != sidecarMtimeNs(csv)) {
        // Any difference in the time leads here, not just a newer sidecar, so one put back from an
        // older copy is read again as well.
        charge = readIndexedCharge(csv);
        context.logbook.put(*charge);
    }
    // Checked after the row is stored, so the logbook also learns of a charge that has a problem;
    // the command then fails without printing any figures.
    if (charge->problem) {
        throw LogbookError(*charge->problem);
    }
    std::ostream& out = *context.environment.out;
    switch (context.options.format) {
    case OutputFormat::Table:
        out << chargeSheet(*charge);
        break;
    case OutputFormat::Csv:
        out << csvHeader(kChargeKeys) << '\n' << csvLine(chargeRecord(*charge)) << '\n';
        break;
    // A single object, not an array of one as the listings would write it.
    case OutputFormat::Json:
        out << jsonLine(chargeRecord(*charge)) << '\n';
        break;
    }
}

void setCellCommand(const CommandContext& context) {
    const LogOptions& options = context.options;
    const std::string& id = *options.cellId;
    const std::filesystem::path csv = chargeLogGiven(options.log);
    // Held to the end of the function, so that the sidecar read below and the change made from it
    // are one step to others that take this lock.
    const ChargeLogLock lock(csv);
    // The cell keeps the description it has, in this sidecar or else in the
    // logbook; what is given changes it.
    const std::optional<CellInfo> told = readSidecar(sidecarPathOf(csv)).cell;
    const std::optional<CellInfo> known = context.logbook.cell(id);
    CellInfo cell;
    // The sidecar's description counts only when it is of the same cell. If it names A and the
    // command gives B, nothing of A carries over: B comes from the logbook, or starts with its ID
    // alone.
    if (told && told->id == id) {
        cell = *told;
    } else if (known) {
        cell = *known;
    } else {
        cell.id = id;
    }
    applyText(cell.name, options.name);
    applyText(cell.chemistry, options.chemistry);
    // Unlike the texts above, a number can be replaced here but not removed.
    if (options.ratedCapacityMah) {
        cell.ratedCapacityMah = options.ratedCapacityMah;
    }
    if (options.nominalVoltage) {
        cell.nominalVoltage = options.nominalVoltage;
    }
    // Checks the merged cell, not just the options given, and does so before anything is written.
    refuse("the cell cannot be kept: its ", cellProblem(cell));
    changeSidecarThenRow(csv, [&] { setChargeCell(context.logbook, csv, cell); });
}

void noteCommand(const CommandContext& context) {
    const std::string& note = context.options.note;
    // The note is checked before the log is looked at, so an unfit note is reported even when LOG
    // is wrong too.
    refuse("the note cannot be kept: it ", noteProblem(note));
    const std::filesystem::path csv = chargeLogGiven(context.options.log);
    // Taken before the change and released when the function ends, after both the sidecar and the
    // row have been dealt with.
    const ChargeLogLock lock(csv);
    changeSidecarThenRow(csv, [&] { setChargeNote(context.logbook, csv, note); });
}

} // namespace brevant::logtool
