#pragma once
// Write-through persistence of the charge parameters in the per-user registry
// file: one key per section below the product key, one value per parameter
// (floats as 8-byte little-endian binaries, ADCmax as a dword).
//
// Every operation reads the file afresh and every write is one locked, atomic
// update, so a second running instance or a crash loses nothing. The load is
// the exception: its write-backs are gathered and stored together as one such
// update at its end. Errors are ERegistryException with the texts the user
// sees; nothing is caught here.

#include "charger/charge_parameters.h"
#include "store/registry_document.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevant {

// Where Brevant keeps its parameters, below HKEY_CURRENT_USER.
inline constexpr std::string_view kProductKeyPath = "\\Software\\Brevant";

class ParameterStore {
  public:
    // Opens the product key `keyPath` ("\Software\Brevant": below
    // HKEY_CURRENT_USER) in `file`. A missing key (and file) is created by the
    // first write, ahead of the section it writes. Raises nothing: a location
    // that cannot be used shows up in checkSettingsLocation() and in the
    // first write.
    ParameterStore(std::filesystem::path file, std::string_view keyPath);

    // The same store for reading only: the file is left exactly as it is
    // (a file handed to a tool is not the tool's to change).
    static ParameterStore forReading(std::filesystem::path file, std::string_view keyPath);

    // The stored value, or `defaultValue` when the section key or the value is
    // missing, or when the file cannot be read or parsed. A value of the wrong
    // type raises "Invalid data type for '<name>'", one too long for its
    // type "Failed to get data for '<name>'". A stored infinity or NaN is
    // returned unchanged.
    double readFloat(std::string_view section, std::string_view name, double defaultValue) const;
    // A dword, or a text (quoted or as `hex(1):` UTF-16 data) holding an
    // integer: decimal, or hexadecimal after "$" or "0x", with an optional
    // sign. A text that is none gives the default.
    std::int32_t readInteger(std::string_view section, std::string_view name,
                             std::int32_t defaultValue) const;

    // Replace the value whatever its type, creating the section key. Every
    // failure to store it raises "Failed to set data for '<name>'", followed
    // by ": <the system's reason>" when the system refused the write.
    void writeFloat(std::string_view section, std::string_view name, double value);
    // Written as text when the stored value is a text, else as a dword.
    void writeInteger(std::string_view section, std::string_view name, std::int32_t value);

    // Until writeGathered(), writes are gathered instead of stored, and the
    // reads see them. The file is read once, here; one that cannot be read
    // or parsed gathers nothing, so that the first write fails at once.
    void gatherWrites();
    // Stores the gathered writes as one locked, flushed update, in the order
    // they were made; nothing when none were. A failure raises "Failed to set
    // data for '<name>'" naming the first of them (with the system's reason
    // as a single write has it), and stores none.
    void writeGathered();

    const std::filesystem::path& file() const { return file_; }
    const std::string& productKey() const { return productKey_; }

  private:
    struct ReadOnly {};
    ParameterStore(std::filesystem::path file, std::string_view keyPath, ReadOnly);

    using Change = std::function<void(RegistryDocument&)>;
    struct GatheredWrites {
        RegistryDocument view; // the file as read, with the writes made on it
        std::vector<Change> changes;
        std::string firstName;
    };

    std::string sectionKey(std::string_view section) const;
    std::optional<RegistryValue> storedValue(const std::string& key, std::string_view name) const;
    void write(std::string_view name, Change change);

    std::filesystem::path file_;
    std::string productKey_; // full path, HKEY_CURRENT_USER\...
    std::optional<GatheredWrites> gathered_;
};

// The start-up load: every parameter in canonical order is read with its
// default and handed at once to `setter` (which assigns, writes back and
// shows it) before the next is read. `value` is the double read, or for
// ADCmax the integer read, exactly. An error ends the load at that parameter.
void loadChargeParameters(const ParameterStore& store,
                          const std::function<void(const ParameterInfo&, double value)>& setter);
// The same load on a store the setter writes back to: the write-backs are
// gathered and stored as one update when the load ends, also when an error
// ends it (the values before it are kept, as one by one they would be). On a
// first run that is one flushed write instead of sixteen, and a crash during
// the load leaves the file as it was before it.
void loadChargeParameters(ParameterStore& store,
                          const std::function<void(const ParameterInfo&, double value)>& setter);

// The stored set, each value defaulted, without writing anything back (for
// tools that only look at the settings).
ChargeParameters readChargeParameters(const ParameterStore& store);

// The set a settings file holds under the product key, read as above. A
// missing file gives the defaults, unless `mustExist` (a file named on a
// command line): then ERegistryException "cannot open <file>". A file that
// does not parse raises what readRegistryFile() raises.
ChargeParameters readChargeParametersFile(const std::filesystem::path& file, bool mustExist);

// Stores one parameter of `parameters` with its proper type.
void writeChargeParameter(ParameterStore& store, const ChargeParameters& parameters,
                          const ParameterInfo& info);

} // namespace brevant
