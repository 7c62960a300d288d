#pragma once
// Port numbers 1 to 32 and the devices behind them.
//
// A per-user table maps a number to a device path. Devices found on the
// machine that have no number yet get the lowest free one, which is saved,
// so a board keeps its number across runs and re-plugs. A user (or a test,
// or the simulated charger) can pin a number to any path.
//
// Discovery reads the device and sysfs folders it is given, never fixed
// system paths, so tests point it at folders of their own.

#include "store/port_store.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace brevant {

struct DeviceFolders {
    std::filesystem::path dev = "/dev";
    // The tty class folder of sysfs; its "console/active" names the consoles.
    std::filesystem::path sysClassTty = "/sys/class/tty";
    // Where serial programs leave their UUCP lock files ("LCK..ttyUSB0").
    std::vector<std::filesystem::path> lockFolders = {"/run/lock", "/var/lock"};
    // Where the processes' open descriptors are seen.
    std::filesystem::path proc = "/proc";

    // A machine of its own under `root`: ROOT/dev, ROOT/sys (the tty class
    // folder), ROOT/lock and ROOT/proc, where only what was put there is
    // seen. Other processes, their descriptors and their lock files are not.
    static DeviceFolders under(const std::filesystem::path& root);
};

class PortTable {
  public:
    PortTable(PortStore& store, DeviceFolders folders);

    // The device pinned to `number`; nothing when none is (or the number is
    // outside 1..32).
    std::optional<std::string> devicePath(int number) const;
    std::map<int, std::string> entries() const;
    const DeviceFolders& folders() const { return folders_; }

    // Whether a device that went away under `path` may be opened again by
    // itself when the path is back: only a name that stands for one board
    // (a /dev/serial/by-id link, a udev rule's link, a link pinned here). A
    // kernel's own name such as /dev/ttyUSB0 goes to whichever adapter is
    // plugged in next.
    static bool namesOneBoard(const std::string& path);

    // A path the store cannot keep is not pinned, as a number outside 1..32
    // is not.
    void pin(int number, const std::string& path);
    void unpin(int number);

    // Serial devices present now, best names first: /dev/serial/by-id links,
    // then ttyUSB*, ttyACM* and the ttyS* that have hardware behind them. A
    // device appears once, under its by-id name when it has one. The system
    // console is never listed, nor a name the store could not keep (a
    // device behind such a link shows under its kernel name).
    std::vector<std::string> presentDevices() const;

    // Gives every present device without a number the lowest free number and
    // saves it. Pinned numbers stay as they are.
    void numberPresentDevices();

  private:
    PortStore& store_;
    DeviceFolders folders_;
};

} // namespace brevant
