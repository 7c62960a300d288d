#pragma once
// The user's port table, or, from the moment the settings file turns out
// unusable, a copy of it kept for this run only: the devices found are then
// still numbered and offered, and nothing is written to a file the user has
// to repair or free first.

#include "common/errors.h"
#include "store/port_store.h"
#include "store/registry_port_store.h"

#include <filesystem>

namespace brevant {

class SessionPortStore : public PortStore {
  public:
    explicit SessionPortStore(std::filesystem::path settingsFile)
        : kept_(std::move(settingsFile)) {}

    // From now on the table lives in memory, starting from what the file
    // holds where it can still be read.
    void keepForThisRunOnly() {
        try {
            for (const auto& [number, path] : kept_.readPorts()) {
                session_.writePort(number, path);
            }
        } catch (const BrevantError&) {
            // An unreadable file has nothing to start from.
        }
        inMemory_ = true;
    }
    bool keptForThisRunOnly() const { return inMemory_; }

    std::map<int, std::string> readPorts() const override {
        return inMemory_ ? session_.readPorts() : kept_.readPorts();
    }
    void writePort(int number, const std::string& path) override {
        inMemory_ ? session_.writePort(number, path) : kept_.writePort(number, path);
    }
    void erasePort(int number) override {
        inMemory_ ? session_.erasePort(number) : kept_.erasePort(number);
    }
    bool canKeep(const std::string& path) const override {
        return inMemory_ ? session_.canKeep(path) : kept_.canKeep(path);
    }

  private:
    RegistryPortStore kept_;
    MemoryPortStore session_;
    bool inMemory_ = false;
};

} // namespace brevant
