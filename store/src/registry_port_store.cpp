/*
 * Keeps the map from port numbers to paths as string values named COM1, COM2 and so on under one
 * registry key. Reading parses the file on each call and passes over values that do not fit;
 * writing and erasing go through updateRegistryFile(), so nothing is cached between calls.
 */
#include "store/registry_port_store.h"

#include "store/registry_file.h"

#include <optional>

namespace brevant {

namespace {

std::string valueName(int number) {
    return "COM" + std::to_string(number);
}

// Accepts one or two digits after COM in upper or lower case: "com12" gives 1, then 1 * 10 + 2 =
// 12. "COM07" is refused, so that a number has just the name valueName() gives it.
std::optional<int> numberOf(const std::string& name) {
    if (name.size() < 4 || name.size() > 5 || !sameRegistryName(name.substr(0, 3), "COM")) {
        return std::nullopt;
    }
    int number = 0;
    for (char c : name.substr(3)) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        number = number * 10 + (c - '0');
    }
    if (name[3] == '0' || number < kFirstPortNumber || number > kLastPortNumber) {
        return std::nullopt;
    }
    return number;
}

} // namespace

RegistryPortStore::RegistryPortStore(std::filesystem::path file) : file_(std::move(file)) {}

std::map<int, std::string> RegistryPortStore::readPorts() const {
    std::map<int, std::string> ports;
    // `key` points into this document, so it must live until the loop is done.
    const RegistryDocument document = readRegistryFile(file_);
    const RegistryKey* key = document.findKey(kPortsKey);
    if (key == nullptr) {
        return ports;
    }
    for (const RegistryValue& value : key->values) {
        const auto number = numberOf(value.name);
        if (number && value.is(RegistryType::String) && !value.text.empty()) {
            ports.emplace(*number, value.text);
        }
    }
    return ports;
}

bool RegistryPortStore::canKeep(const std::string& path) const {
    return RegistryValue::canHoldText(path);
}

// The number must be one numberOf() accepts and the path must not be empty, or readPorts() passes
// over the entry. A path that canKeep() refuses makes makeString() throw before the file is
// replaced.
void RegistryPortStore::writePort(int number, const std::string& path) {
    updateRegistryFile(file_, [&](RegistryDocument& document) {
        document.setValue(kPortsKey, RegistryValue::makeString(valueName(number), path));
    });
}

void RegistryPortStore::erasePort(int number) {
    updateRegistryFile(file_, [&](RegistryDocument& document) {
        document.removeValue(kPortsKey, valueName(number));
    });
}

} // namespace brevant
