#include "chargelog/log_naming.h"

#include <cstdlib>

namespace brevant {

std::string portLabel(int portNumber) {
    return "COM" + std::to_string(portNumber);
}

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

std::string chargeLogStem(const std::tm& localStart, const std::string& portLabel) {
    char when[32];
    std::strftime(when, sizeof when, "%Y-%m-%dT%H-%M-%S", &localStart);
    return std::string(when) + "_" + nameForPath(portLabel);
}

ChargeLogPaths freeChargeLogPaths(const std::filesystem::path& folder, const std::string& stem) {
    for (int n = 1;; ++n) {
        const std::string name = n == 1 ? stem : stem + "-" + std::to_string(n);
        ChargeLogPaths paths{folder / (name + ".bdf.csv"), folder / (name + ".json")};
        std::error_code ec;
        if (!std::filesystem::exists(paths.csv, ec) &&
            !std::filesystem::exists(paths.sidecar, ec)) {
            return paths;
        }
    }
}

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
