/*
 * Reads the feed's settings from the text values Url and PasswordFile under kMqttKey, afresh on
 * each call. The file is parsed before any field is set, so a file that fails to parse yields
 * plain defaults.
 */
#include "store/mqtt_settings.h"

#include "common/errors.h"
#include "store/registry_file.h"

namespace brevant {

MqttSettings readMqttSettings(const std::filesystem::path& settingsFile) {
    MqttSettings settings;
    try {
        const RegistryDocument document = readRegistryFile(settingsFile);
        const RegistryKey* key = document.findKey(kMqttKey);
        if (key == nullptr) {
            return settings;
        }
        for (const RegistryValue& value : key->values) {
            // An empty text counts as not set, and the field keeps its default.
            if (!value.is(RegistryType::String) || value.text.empty()) {
                continue;
            }
            if (sameRegistryName(value.name, "Url")) {
                settings.url = value.text;
            } else if (sameRegistryName(value.name, "PasswordFile")) {
                settings.passwordFile = std::filesystem::path(value.text);
            }
        }
    } catch (const BrevantError&) {
        // An unusable file is reported at start-up already: no feed.
    }
    return settings;
}

} // namespace brevant
