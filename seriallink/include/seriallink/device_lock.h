#pragma once
// UUCP lock files ("LCK..ttyUSB0" in /run/lock), the way serial programs
// such as minicom, picocom, cu and screen keep from opening one device
// together. They know nothing of Brevant's flock on the device, so Brevant
// also honours and writes their lock files.
//
// A lock file holds the locking process's id as a ten-character decimal
// line ("%10d\n"); old HDB and Kermit versions wrote it as a 4-byte binary
// int. A lock whose process is gone is stale and may be taken over. A lock
// holding our own process id is ours: the process that wrote it is gone and
// its id came back to us.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace brevant {

// /run/lock, then /var/lock (on most systems a link to the first).
std::vector<std::filesystem::path> defaultLockFolders();

// The lock file name for a device path, from the path alone: "LCK.." and the
// name under /dev for a node directly in /dev ("LCK..ttyUSB0") or in
// /dev/pts ("LCK..pts_3", as lockdev names it), else the path's base name
// ("LCK..usb-FTDI_FT232R-if00-port0" for a /dev/serial/by-id link).
std::string lockFileName(const std::string& devicePath);

// The names under which a lock for the device may be found. A path in the
// device folder `dev` (/dev on a machine) is known by its own name and, when
// it is a link (/dev/serial/by-id/...), by that of the device it resolves to:
// programs given the by-id link and programs given /dev/ttyUSB0 then see each
// other. A link outside it is known by its device's name alone: its base
// name says nothing of the device (two simulators' links a/port1 and
// b/port1 are two devices).
std::vector<std::string> lockFileNames(const std::string& devicePath,
                                       const std::filesystem::path& dev = "/dev");

// The ten-character line that names `pid`.
std::string lockFileText(pid_t pid);

// What a lock file's bytes say about its holder.
struct LockFileContent {
    enum class Kind {
        Empty,      // nothing written: counted as stale
        Pid,        // names the process `pid`
        Unreadable, // names no process: counted as held by one we cannot name
    };
    Kind kind;
    pid_t pid = 0;
};
LockFileContent parseLockFile(std::string_view bytes);

// A lock file that keeps Brevant from the device.
struct LiveLock {
    std::filesystem::path file;
    std::optional<pid_t> pid; // none when the file does not say who holds it
};

// The first lock for the device, in any of the folders, held by another
// process that is alive; nothing when there is none.
std::optional<LiveLock> findLiveLock(const std::string& devicePath,
                                     const std::vector<std::filesystem::path>& lockFolders,
                                     const std::filesystem::path& dev = "/dev");

// The lock files Brevant holds for one open device; they are removed when it
// is released or destroyed.
class DeviceLock {
  public:
    DeviceLock() = default;
    ~DeviceLock() { release(); }
    DeviceLock(DeviceLock&& other) noexcept;
    DeviceLock& operator=(DeviceLock&& other) noexcept;
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;

    // Raises EPortError("ie_Open - device already open") when another live
    // process holds a lock for the device in any of the folders. Otherwise
    // takes over stale locks and writes one file for each of the device's
    // names into the first folder that exists and is writable. A machine
    // where Brevant may write no lock file is no reason to refuse the device
    // (the flock on the device still keeps other Brevants off): the lock then
    // holds no files. Nor is a stale lock that Brevant may not remove
    // (another user's, in a folder where only its owner may remove it): the
    // device goes without that file, and staleLocksInTheWay() names it.
    static DeviceLock acquire(const std::string& devicePath,
                              const std::vector<std::filesystem::path>& lockFolders,
                              const std::filesystem::path& dev = "/dev");

    // Removes the files written, each only while it still holds our process
    // id: a file another program has since made its own stays. Safe to call
    // twice.
    void release() noexcept;

    const std::vector<std::filesystem::path>& files() const { return files_; }
    const std::vector<std::filesystem::path>& staleLocksInTheWay() const { return staleInTheWay_; }

  private:
    std::vector<std::filesystem::path> files_;
    std::vector<std::filesystem::path> staleInTheWay_;
};

} // namespace brevant
