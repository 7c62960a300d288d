#include "store/parameter_store.h"

#include "common/errors.h"
#include "store/registry_file.h"

#include <bit>
#include <charconv>
#include <optional>
#include <stdexcept>
#include <utility>

namespace brevant {

namespace {

constexpr std::string_view kRootKey = "HKEY_CURRENT_USER";

std::string quotedName(std::string_view what, std::string_view name) {
    return std::string(what) + " '" + std::string(name) + "'";
}

[[noreturn]] void failGet(std::string_view name) {
    throw ERegistryException(quotedName("Failed to get data for", name));
}
[[noreturn]] void failType(std::string_view name) {
    throw ERegistryException(quotedName("Invalid data type for", name));
}
// With the system's reason when the system refused the write: "No space
// left on device" tells the user what to do, the name alone does not.
[[noreturn]] void failSet(std::string_view name, const std::string& systemReason) {
    std::string message = quotedName("Failed to set data for", name);
    if (!systemReason.empty()) {
        message += ": " + systemReason;
    }
    throw ERegistryException(message);
}

std::optional<RegistryValue> valueIn(const RegistryDocument& doc, const std::string& key,
                                     std::string_view name) {
    if (const RegistryValue* value = doc.findValue(key, name)) {
        return *value;
    }
    return std::nullopt;
}

std::vector<std::uint8_t> littleEndian(std::uint64_t bits, int size) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    for (auto& byte : bytes) {
        byte = static_cast<std::uint8_t>(bits & 0xFF);
        bits >>= 8;
    }
    return bytes;
}

// An integer text as the platform's integer conversion reads it: blanks
// around it, an optional sign, then decimal digits within the signed 32-bit
// range, or hexadecimal digits after "$" or "0x" giving the 32-bit pattern
// (so "$FFFFFFFF" is -1, as the same bits in a dword are).
std::optional<std::int32_t> integerText(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    if (!text.empty() && text.front() == '$') {
        base = 16;
        text.remove_prefix(1);
    } else if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    // Unsigned: a second sign is no digit.
    std::uint32_t magnitude = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    if (base == 10 && magnitude > (negative ? 0x80000000u : 0x7FFFFFFFu)) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(negative ? 0u - magnitude : magnitude);
}

} // namespace

ParameterStore::ParameterStore(std::filesystem::path file, std::string_view keyPath, ReadOnly)
    : file_(std::move(file)) {
    while (!keyPath.empty() && keyPath.front() == '\\') {
        keyPath.remove_prefix(1);
    }
    productKey_ = std::string(kRootKey) + "\\" + std::string(keyPath);
}

ParameterStore ParameterStore::forReading(std::filesystem::path file, std::string_view keyPath) {
    return ParameterStore(std::move(file), keyPath, ReadOnly{});
}

ParameterStore::ParameterStore(std::filesystem::path file, std::string_view keyPath)
    : ParameterStore(std::move(file), keyPath, ReadOnly{}) {
    // The key is not written here: every write creates it before its
    // section, so on a first run it comes with the load's write-backs, in
    // the same flushed update.
}

std::string ParameterStore::sectionKey(std::string_view section) const {
    return productKey_ + "\\" + std::string(section);
}

// The stored value, or nothing when the file, the key or the value is
// missing. A file that cannot be read or parsed counts as missing: the
// defaults are used and the start-up check has told the user why.
std::optional<RegistryValue> ParameterStore::storedValue(const std::string& key,
                                                         std::string_view name) const {
    if (gathered_) {
        return valueIn(gathered_->view, key, name);
    }
    try {
        return valueIn(readRegistryFile(file_), key, name);
    } catch (const RegistryFileError&) {
    }
    return std::nullopt;
}

void ParameterStore::write(std::string_view name, Change change) {
    if (gathered_) {
        change(gathered_->view);
        if (gathered_->changes.empty()) {
            gathered_->firstName = std::string(name);
        }
        gathered_->changes.push_back(std::move(change));
        return;
    }
    try {
        updateRegistryFile(file_, change);
    } catch (const RegistryFileError& e) {
        failSet(name, e.systemReason());
    } catch (const std::exception&) {
        failSet(name, {});
    }
}

void ParameterStore::gatherWrites() {
    try {
        gathered_ = GatheredWrites{readRegistryFile(file_), {}, {}};
    } catch (const RegistryFileError&) {
        gathered_.reset();
    }
}

void ParameterStore::writeGathered() {
    if (!gathered_) {
        return;
    }
    const GatheredWrites gathered = std::move(*gathered_);
    gathered_.reset();
    if (gathered.changes.empty()) {
        return;
    }
    try {
        // Applied to the file as it is now, under its lock: a value another
        // instance stored since gatherWrites() stays unless written here.
        updateRegistryFile(file_, [&](RegistryDocument& doc) {
            for (const Change& change : gathered.changes) {
                change(doc);
            }
        });
    } catch (const RegistryFileError& e) {
        failSet(gathered.firstName, e.systemReason());
    } catch (const std::exception&) {
        failSet(gathered.firstName, {});
    }
}

double ParameterStore::readFloat(std::string_view section, std::string_view name,
                                 double defaultValue) const {
    std::optional<RegistryValue> value = storedValue(sectionKey(section), name);
    if (!value) {
        return defaultValue;
    }
    // The data is fetched into an 8-byte buffer first, so a longer value fails
    // the fetch before its type is looked at.
    if (value->dataSize() > 8) {
        failGet(name);
    }
    if (!value->is(RegistryType::Binary) || value->bytes.size() != 8) {
        failType(name);
    }
    std::uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) {
        bits = (bits << 8) | value->bytes[static_cast<std::size_t>(i)];
    }
    return std::bit_cast<double>(bits);
}

std::int32_t ParameterStore::readInteger(std::string_view section, std::string_view name,
                                         std::int32_t defaultValue) const {
    std::optional<RegistryValue> value = storedValue(sectionKey(section), name);
    if (!value) {
        return defaultValue;
    }
    // A text, also one kept as raw UTF-16 data (a Unicode export's hex(1):).
    if (std::optional<std::string> text = value->asText()) {
        return integerText(*text).value_or(defaultValue);
    }
    if (value->dataSize() > 4) {
        failGet(name);
    }
    if (!value->is(RegistryType::Dword)) {
        failType(name);
    }
    return static_cast<std::int32_t>(value->dword);
}

void ParameterStore::writeFloat(std::string_view section, std::string_view name, double value) {
    write(name, [productKey = productKey_, key = sectionKey(section), name = std::string(name),
                 value](RegistryDocument& doc) {
        doc.ensureKey(productKey);
        doc.setValue(key, RegistryValue::makeBinary(
                              name, littleEndian(std::bit_cast<std::uint64_t>(value), 8)));
    });
}

void ParameterStore::writeInteger(std::string_view section, std::string_view name,
                                  std::int32_t value) {
    write(name, [productKey = productKey_, key = sectionKey(section), name = std::string(name),
                 value](RegistryDocument& doc) {
        doc.ensureKey(productKey);
        const RegistryValue* old = doc.findValue(key, name);
        // A value kept as text by an older tool or by hand stays text.
        if (old != nullptr && old->asText().has_value()) {
            doc.setValue(key, RegistryValue::makeString(name, std::to_string(value)));
        } else {
            doc.setValue(key, RegistryValue::makeDword(name, static_cast<std::uint32_t>(value)));
        }
    });
}

void loadChargeParameters(const ParameterStore& store,
                          const std::function<void(const ParameterInfo&, double value)>& setter) {
    for (const ParameterInfo& info : kChargeParameterTable) {
        if (info.kind == ParameterKind::Float) {
            setter(info, store.readFloat(info.section, info.name, info.defaultValue));
        } else {
            setter(info, store.readInteger(info.section, info.name,
                                           static_cast<std::int32_t>(info.defaultValue)));
        }
    }
}

void loadChargeParameters(ParameterStore& store,
                          const std::function<void(const ParameterInfo&, double value)>& setter) {
    store.gatherWrites();
    try {
        loadChargeParameters(std::as_const(store), setter);
    } catch (...) {
        try {
            store.writeGathered();
        } catch (const ERegistryException&) {
            // The error that ended the load is the one to tell.
        }
        throw;
    }
    store.writeGathered();
}

ChargeParameters readChargeParametersFile(const std::filesystem::path& file, bool mustExist) {
    std::error_code ec;
    if (mustExist && !std::filesystem::is_regular_file(file, ec)) {
        throw ERegistryException("cannot open " + file.string());
    }
    // The parameter store reads a file that does not parse as empty; a
    // file given to be read must say what is wrong with it instead.
    readRegistryFile(file);
    return readChargeParameters(ParameterStore::forReading(file, kProductKeyPath));
}

ChargeParameters readChargeParameters(const ParameterStore& store) {
    ChargeParameters parameters;
    loadChargeParameters(store, [&](const ParameterInfo& info, double value) {
        setParameterValue(parameters, info, value);
    });
    return parameters;
}

void writeChargeParameter(ParameterStore& store, const ChargeParameters& parameters,
                          const ParameterInfo& info) {
    if (info.kind == ParameterKind::Float) {
        store.writeFloat(info.section, info.name, parameters.*info.floatField);
    } else {
        store.writeInteger(info.section, info.name, parameters.*info.intField);
    }
}

} // namespace brevant
