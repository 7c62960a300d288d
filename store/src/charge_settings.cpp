#include "store/charge_settings.h"

#include "common/errors.h"
#include "store/registry_file.h"

namespace brevant {

ChargeSettings::ChargeSettings(std::filesystem::path settingsFile)
    : settingsFile_(std::move(settingsFile)) {}

ChargeSettings::~ChargeSettings() = default;

void ChargeSettings::load(const std::function<void(const ParameterInfo&, double value)>& take) {
    locationProblem_ = checkSettingsLocation(settingsFile_);
    store_ = std::make_unique<ParameterStore>(settingsFile_, kProductKeyPath);
    // A location that cannot take the write-back would stop the load at the
    // first parameter and leave the rest at zero; the problem is reported
    // once instead and the values read (or their defaults) are used.
    writeBack_ = !locationProblem_.has_value();
    struct Restore {
        bool& flag;
        ~Restore() { flag = true; }
    } restore{writeBack_};
    loadChargeParameters(*store_, take);
}

void ChargeSettings::releaseStore() {
    store_.reset();
}

void ChargeSettings::set(const ParameterInfo& info, double value) {
    setParameterValue(parameters_, info, value);
    if (writeBack_) {
        // Without a store (freed, or never made) the value cannot be kept:
        // that is a failed write, not a quiet one.
        if (!store_) {
            throw ERegistryException("Failed to set data for '" + std::string(info.name) + "'");
        }
        writeChargeParameter(*store_, parameters_, info);
    }
}

} // namespace brevant
