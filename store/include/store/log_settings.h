#pragma once
// The charge log's settings in the per-user settings file, under the key
// Log: "Enabled" (a dword; 0 turns logging off) and "Folder" (a text: where
// the logs go instead of the charges folder).

#include <filesystem>
#include <optional>

namespace brevant {

inline constexpr char kLogKey[] = "HKEY_CURRENT_USER\\Software\\Brevant\\Log";

struct LogSettings {
    bool enabled = true;
    std::optional<std::filesystem::path> folder;
};

// The settings as stored; what is missing, of the wrong type, or in a file
// that cannot be read gives the defaults (logging on, the charges folder).
LogSettings readLogSettings(const std::filesystem::path& settingsFile);

// Stores both values; no folder removes "Folder". A file that cannot be
// written raises ERegistryException "Cannot save the log settings in <file>:
// <reason>", and the file keeps what it held.
void writeLogSettings(const std::filesystem::path& settingsFile, const LogSettings& settings);

} // namespace brevant
