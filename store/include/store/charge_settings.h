#pragma once
// The one live set of charge parameters and the store it is written through
// to: the program owns it, the frame path reads it at every frame (never a
// copy), and the settings dialog edits it.

#include "charger/charge_parameters.h"
#include "store/parameter_store.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace brevant {

class ChargeSettings {
  public:
    explicit ChargeSettings(std::filesystem::path settingsFile);
    ~ChargeSettings();
    ChargeSettings(const ChargeSettings&) = delete;
    ChargeSettings& operator=(const ChargeSettings&) = delete;

    // The parameters as set last.
    const ChargeParameters& parameters() const { return parameters_; }

    // What checkSettingsLocation() found at the load, for the program to
    // report once. While there is a problem the load writes nothing back
    // (the defaults are used for a file that does not parse); later writes
    // fail with their own message.
    const std::optional<std::string>& locationProblem() const { return locationProblem_; }

    // Makes the store and reads every parameter in canonical order, handing
    // each to `take`, which sets it (set()) and may show it, before the next
    // is read. An error ends the load at that parameter.
    void load(const std::function<void(const ParameterInfo&, double value)>& take);
    // Frees the store.
    void releaseStore();

    // Assigns one parameter and writes it through to the store; `value` is
    // in amperes for currents, the exact integer for ADCmax. Without a store
    // (after releaseStore()) the write fails with the store's message.
    void set(const ParameterInfo& info, double value);

  private:
    std::filesystem::path settingsFile_;
    ChargeParameters parameters_;
    std::unique_ptr<ParameterStore> store_;
    std::optional<std::string> locationProblem_;
    bool writeBack_ = true;
};

} // namespace brevant
