/*
 * Builds the names and folders of charge logs. A port label and a start time make the stem, and
 * chargeLogPaths() gives the CSV and its sidecar one common stem.
 */
#include "chargelog/log_naming.h"

#include <cstdlib>

namespace brevant {

std::string portLabel(int portNumber) {
    return "COM" + std::to_string(portNumber);
}

namespace {

constexpr std::string_view kCsvEnding = ".bdf.csv";

} // namespace

// Works byte by byte and keeps the length, so "a b" becomes "a_b" and a two-byte UTF-8 letter
// becomes "__". An empty text stays empty.
std::string nameForPath(std::string_view text) {
    std::string name(text);
    bool dotsOnly = true;
    for (char& c : name) {
        const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        if (!kept) {
            c = '_';
        }
        dotsOnly = dotsOnly && c == '.';
    }
    // "." and ".." would name folders, not files.
    if (dotsOnly) {
        name.assign(name.size(), '_');
    }
    return name;
}

std::string portLabel(const std::string& devicePath) {
    const std::string base = std::filesystem::path(devicePath).filename().string();
    if (base.empty() || base == "." || base == "..") {
        return "port";
    }
    return nameForPath(base);
}

// portLabelInName() takes this form apart by position, so the time's width and the "_" after it
// must change in both places.
std::string chargeLogStem(const std::tm& localStart, const std::string& portLabel) {
    char when[32];
    std::strftime(when, sizeof when, "%Y-%m-%dT%H-%M-%S", &localStart);
    return std::string(when) + "_" + nameForPath(portLabel);
}

// Choice 2 turns "x.bdf.csv" into "x-2.bdf.csv" and "x-2.json"; a choice of 1 or less adds no
// number.
ChargeLogPaths chargeLogPaths(const std::filesystem::path& csv, int choice) {
    std::string stem = csv.filename().string();
    std::string ending(kCsvEnding);
    if (stem.ends_with(kCsvEnding)) {
        stem.resize(stem.size() - kCsvEnding.size());
    } else {
        // Not a charge log's name: the sidecar is beside it as the reader
        // looks for it, in place of its extension.
        ending = csv.extension().string();
        stem = csv.stem().string();
    }
    if (choice > 1) {
        stem += "-" + std::to_string(choice);
    }
    const std::filesystem::path folder = csv.parent_path();
    return {folder / (stem + ending), folder / (stem + ".json")};
}

// Only builds the path; the folder is not created here.
std::filesystem::path defaultChargesFolder() {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    std::filesystem::path base;
    // Only an absolute path counts, as the XDG base directories have it.
    if (dataHome != nullptr && dataHome[0] == '/') {
        base = dataHome;
    } else {
        const char* home = std::getenv("HOME");
        base = std::filesystem::path(home != nullptr ? home : "/") / ".local" / "share";
    }
    return base / "Brevant" / "charges";
}

} // namespace brevant
