#pragma once
// The port table in the per-user settings file, under the key Ports:
// "COM3"="/dev/serial/by-id/..." (REG_SZ). Every call reads the file afresh,
// so a table edited by hand or by the simulated charger is seen at once.

#include "store/port_store.h"

#include <filesystem>

namespace brevant {

inline constexpr char kPortsKey[] = "HKEY_CURRENT_USER\\Software\\Brevant\\Ports";

class RegistryPortStore : public PortStore {
  public:
    explicit RegistryPortStore(std::filesystem::path file);

    // Values whose name is not COM1 to COM32 (any case) or that hold no
    // text are left alone and not listed.
    std::map<int, std::string> readPorts() const override;
    void writePort(int number, const std::string& path) override;
    void erasePort(int number) override;
    // Any text but one with a line break that is no valid UTF-8.
    bool canKeep(const std::string& path) const override;

  private:
    std::filesystem::path file_;
};

} // namespace brevant
