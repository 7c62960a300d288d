#pragma once
// Where a lab's feed goes, in the per-user settings file under the key
// Mqtt: "Url" (a text, mqtt://[USER@]HOST[:PORT] or mqtts://…) and
// "PasswordFile" (a text: the file that holds the password; the password
// itself is never stored here).

#include <filesystem>
#include <optional>
#include <string>

namespace brevant {

inline constexpr char kMqttKey[] = "HKEY_CURRENT_USER\\Software\\Brevant\\Mqtt";

struct MqttSettings {
    std::string url; // empty: no feed
    std::optional<std::filesystem::path> passwordFile;
};

// The settings as stored; what is missing, of the wrong type, or in a file
// that cannot be read gives no feed.
MqttSettings readMqttSettings(const std::filesystem::path& settingsFile);

} // namespace brevant
