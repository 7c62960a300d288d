#pragma once
// The charge logs of a folder as a user picks one: what their sidecars tell
// of each, newest first. A log whose sidecar is missing or does not parse is
// listed with the reason, never left out without a word.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brevant {

struct ChargeLogEntry {
    std::filesystem::path csv;
    // "YYYY-MM-DD HH:MM:SS", the local start from the log's name (else the
    // file's last change).
    std::string started;
    std::string port;
    // From the summary; empty while the charge runs (until the charger
    // reports its end) or when it was cut short and not yet finished.
    std::optional<double> durationSeconds;
    std::optional<double> capacityMah;
    std::optional<double> energyWh;
    std::string endReason; // "completed", ..., "running" without a summary
    // The sidecar's, when it cannot be read; the log's, when it is a link or
    // no regular file.
    std::string problem;
};

// Every "*.bdf.csv" in `folder` (not below it), newest first, on any
// thread: nothing read can block or grow without bound. A folder that
// does not exist lists nothing; one that cannot be read raises
// ChargeLogError "Cannot list <folder>: <reason>".
std::vector<ChargeLogEntry> listChargeLogs(const std::filesystem::path& folder);

// One log's entry, the sidecar read as listChargeLogs() reads it.
ChargeLogEntry chargeLogEntry(const std::filesystem::path& csv);

} // namespace brevant
