/*
 * Lists the charges logged in a folder, newest first, from the log files' names and the sidecars
 * beside them; the rows in the CSV are not read. listChargeLogs walks the folder and hands each
 * regular log to chargeLogEntry, while links and other odd files get an entry that says why they
 * were refused. An unreadable sidecar also becomes a problem text in its entry, so one bad log
 * does not hide the others.
 */
#include "chargelog/charge_log_listing.h"

#include "chargelog/charge_log_error.h"
#include "chargelog/logged_charge.h"
#include "chargelog/sidecar.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <system_error>

namespace brevant {
namespace {

constexpr std::string_view kLogSuffix = ".bdf.csv";

// "2026-12-17T09-40-00_..." gives "2026-12-17 09:40:00".
std::optional<std::string> startInName(const std::filesystem::path& csv) {
    const std::optional<std::tm> start = chargeStartInName(csv);
    if (!start) {
        return std::nullopt;
    }
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &*start);
    return text;
}

// Local time of the last change, in the same text form as startInName so that both sort together.
// Empty when it cannot be read, which sorts after the dated entries.
std::string lastChangeOf(const std::filesystem::path& file) {
    std::error_code ec;
    const auto written = std::filesystem::last_write_time(file, ec);
    if (ec) {
        return {};
    }
    const std::time_t at =
        std::chrono::system_clock::to_time_t(std::chrono::file_clock::to_sys(written));
    std::tm local{};
    ::localtime_r(&at, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

// 3 for "<stem>-3.bdf.csv", 1 for a name without such a number.
int sameSecondNumber(const std::filesystem::path& csv) {
    std::string stem = csv.filename().string();
    // Needs a name that ends in the suffix, as listChargeLogs has checked; with a shorter one the
    // subtraction would wrap around.
    stem.resize(stem.size() - kLogSuffix.size());
    const std::size_t dash = stem.rfind('-');
    // The difference counts the dash too, so at most five digits pass and the number fits an int.
    if (dash == std::string::npos || dash + 1 == stem.size() || stem.size() - dash > 6) {
        return 1;
    }
    int number = 0;
    for (std::size_t i = dash + 1; i < stem.size(); ++i) {
        if (stem[i] < '0' || stem[i] > '9') {
            return 1;
        }
        number = number * 10 + (stem[i] - '0');
    }
    return number;
}

// Does not fall back on the file's last change as chargeLogEntry does: reading that would follow a
// link.
ChargeLogEntry refusedEntry(const std::filesystem::path& csv, const std::string& reason) {
    ChargeLogEntry entry;
    entry.csv = csv;
    entry.started = startInName(csv).value_or(std::string());
    entry.problem = "Cannot read " + csv.string() + ": " + reason;
    return entry;
}

} // namespace

ChargeLogEntry chargeLogEntry(const std::filesystem::path& csv) {
    ChargeLogEntry entry;
    entry.csv = csv;
    entry.started = startInName(csv).value_or(lastChangeOf(csv));
    // The fields are filled only once the whole sidecar is read, so a failure leaves the path and
    // start beside the problem.
    try {
        const ChargeSidecar sidecar = readSidecar(sidecarPathOf(csv));
        entry.port = sidecar.portLabel;
        if (sidecar.summary) {
            entry.durationSeconds = sidecar.summary->durationSeconds;
            entry.capacityMah = sidecar.summary->capacityMah;
            entry.energyWh = sidecar.summary->energyWh;
            entry.endReason = chargeEndText(sidecar.summary->end);
        } else {
            entry.endReason = "running";
        }
    } catch (const ChargeLogError& e) {
        entry.problem = e.message();
    }
    return entry;
}

std::vector<ChargeLogEntry> listChargeLogs(const std::filesystem::path& folder) {
    std::vector<ChargeLogEntry> entries;
    std::error_code ec;
    if (!std::filesystem::exists(folder, ec)) {
        return entries;
    }
    std::filesystem::directory_iterator it(folder, ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::filesystem::path& path = it->path();
        if (!path.filename().string().ends_with(kLogSuffix)) {
            continue;
        }
        // The folder may be one others write to: a name found there is not
        // followed when it is a link, nor opened when it is no file.
        std::error_code typeError;
        const std::filesystem::file_type type = it->symlink_status(typeError).type();
        if (type == std::filesystem::file_type::directory) {
            continue;
        }
        if (type == std::filesystem::file_type::regular) {
            entries.push_back(chargeLogEntry(path));
        } else {
            entries.push_back(refusedEntry(path, type == std::filesystem::file_type::symlink
                                                     ? "a symbolic link"
                                                     : "not a regular file"));
        }
    }
    // An error in opening or advancing ends the loop; the entries gathered so far are dropped
    // rather than passed off as the whole folder.
    if (ec) {
        throw ChargeLogError("Cannot list " + folder.string() + ": " + ec.message());
    }
    // The names' times sort as text; within one second, "-2", "-3", ...
    // came after the name without a number.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        // Descending throughout: at one start "-10" comes before "-9", which comparing them as
        // text would turn round, and the unnumbered name, counted as 1, comes last.
        if (a.started != b.started) {
            return a.started > b.started;
        }
        const int first = sameSecondNumber(a.csv);
        const int second = sameSecondNumber(b.csv);
        if (first != second) {
            return first > second;
        }
        return a.csv.filename().string() > b.csv.filename().string();
    });
    return entries;
}

} // namespace brevant
