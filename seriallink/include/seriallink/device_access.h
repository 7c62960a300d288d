#pragma once
// Whether a device may be offered for opening, found without opening it:
// opening a tty raises DTR, which resets many boards, and would disturb the
// line settings of a program that uses it.

#include <filesystem>
#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

namespace brevant {

enum class DeviceAvailability {
    Free,
    Missing,
    NotACharacterDevice,
    Locked,        // a live UUCP lock file of another process
    HeldByAnother, // another process has it open
    PermissionDenied,
};

struct DeviceCheck {
    DeviceAvailability availability;
    // What the user can do about it, for PermissionDenied; empty otherwise.
    std::string hint;
};

// The character devices other processes hold open, as far as the system
// lets this user see them (as fuser finds them): another user's descriptors
// are hidden from an ordinary user, and such processes are passed over.
class DeviceHolders {
  public:
    // Reads procFolder/<pid>/fd/ of every process but this one.
    static DeviceHolders scan(const std::filesystem::path& procFolder = "/proc");

    bool heldByAnother(const std::string& devicePath) const;

  private:
    // What their descriptors name ("/dev/ttyUSB0"), as /proc shows it.
    std::set<std::string> paths_;
};

// In this order: the path is missing, is no character device, has a live
// lock, is held by another process, may not be read and written by us;
// else it is free. `dev`: the device folder, for the lock files' names.
DeviceCheck checkDevice(const std::string& devicePath, const DeviceHolders& holders,
                        const std::vector<std::filesystem::path>& lockFolders,
                        const std::filesystem::path& dev = "/dev");

// What stands between the user and a device and whether joining its group
// would help.
struct PermissionFacts {
    std::string path;
    std::string owner; // the device's owning user
    std::string group; // the device's owning group
    bool groupMayReadAndWrite;
    bool userListedInGroup; // in the group database
    bool sessionHasGroup;   // among this process's groups
};

// The hint for a device the user may not open.
std::string permissionHint(const PermissionFacts& facts);

// The same, from the device's owner and mode and the user's groups.
std::string permissionHint(const std::string& devicePath);

} // namespace brevant
