/*
 * Keeps one text per port label as a value under kCellsKey in the settings file. The two
 * directions treat failure differently: a lookup that fails yields no cell, while a save that
 * fails throws.
 */
#include "store/port_cells.h"

#include "common/errors.h"
#include "store/registry_file.h"

namespace brevant {

std::optional<std::string> rememberedCell(const std::filesystem::path& settingsFile,
                                          const std::string& portLabel) {
    try {
        const RegistryDocument document = readRegistryFile(settingsFile);
        const RegistryKey* key = document.findKey(kCellsKey);
        if (key == nullptr) {
            return std::nullopt;
        }
        // Values of another type and empty texts are passed over, so a returned cell is never
        // empty.
        for (const RegistryValue& value : key->values) {
            if (sameRegistryName(value.name, portLabel) && value.is(RegistryType::String) &&
                !value.text.empty()) {
                return value.text;
            }
        }
    } catch (const BrevantError&) {
        // An unusable file is reported at start-up already: no cell.
    }
    return std::nullopt;
}

void rememberCell(const std::filesystem::path& settingsFile, const std::string& portLabel,
                  const std::optional<std::string>& cellId) {
    try {
        updateRegistryFile(settingsFile, [&](RegistryDocument& document) {
            if (cellId) {
                document.setValue(kCellsKey, RegistryValue::makeString(portLabel, *cellId));
            } else {
                // Forgetting a cell removes its value, so no empty text is left behind.
                document.removeValue(kCellsKey, portLabel);
            }
        });
    } catch (const std::exception& e) {
        // Whatever went wrong, callers have just one exception type to handle.
        throw ERegistryException("Cannot save the port's cell in " + settingsFile.string() + ": " +
                                 e.what());
    }
}

} // namespace brevant
