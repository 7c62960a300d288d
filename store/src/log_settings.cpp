/*
 * Carries the log settings between LogSettings and the values Enabled and Folder under kLogKey.
 * Reading falls back to the defaults on a BrevantError, while writing reports every standard
 * exception as ERegistryException.
 */
#include "store/log_settings.h"

#include "common/errors.h"
#include "store/registry_file.h"

namespace brevant {

LogSettings readLogSettings(const std::filesystem::path& settingsFile) {
    LogSettings settings;
    try {
        const RegistryDocument document = readRegistryFile(settingsFile);
        const RegistryKey* key = document.findKey(kLogKey);
        if (key == nullptr) {
            return settings;
        }
        for (const RegistryValue& value : key->values) {
            // A value of another type, or one kept raw, fails is() and leaves the default in
            // place. Any dword but 0 switches the log on, so 2 counts as true.
            if (sameRegistryName(value.name, "Enabled") && value.is(RegistryType::Dword)) {
                settings.enabled = value.dword != 0;
            } else if (sameRegistryName(value.name, "Folder") && value.is(RegistryType::String) &&
                       !value.text.empty()) {
                settings.folder = std::filesystem::path(value.text);
            }
        }
    } catch (const BrevantError&) {
        // An unusable file is reported at start-up already; the log keeps its
        // defaults.
    }
    return settings;
}

void writeLogSettings(const std::filesystem::path& settingsFile, const LogSettings& settings) {
    try {
        // Both values change in one locked update, so no reader sees a new Enabled beside an old
        // Folder.
        updateRegistryFile(settingsFile, [&](RegistryDocument& document) {
            document.setValue(kLogKey,
                              RegistryValue::makeDword("Enabled", settings.enabled ? 1 : 0));
            if (settings.folder) {
                document.setValue(kLogKey,
                                  RegistryValue::makeString("Folder", settings.folder->string()));
            } else {
                // Without this, a folder stored earlier would come back on the next read.
                document.removeValue(kLogKey, "Folder");
            }
        });
    } catch (const std::exception& e) {
        throw ERegistryException("Cannot save the log settings in " + settingsFile.string() + ": " +
                                 e.what());
    }
}

} // namespace brevant
