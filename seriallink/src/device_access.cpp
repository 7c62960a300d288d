#include "seriallink/device_access.h"

#include "seriallink/device_lock.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace brevant {

namespace {

constexpr char kDenied[] = "permission denied — ";

bool isProcessId(const std::string& name) {
    return !name.empty() &&
           std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Calls a getpwuid_r-like `lookup(buffer, size)` with a buffer that grows
// while the entry does not fit; false when there is no entry.
template <typename Lookup> bool withGrowingBuffer(Lookup lookup) {
    std::string buffer(1024, '\0');
    for (;;) {
        const int error = lookup(buffer.data(), buffer.size());
        if (error != ERANGE) {
            return error == 0;
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::string userName(uid_t uid) {
    std::string name = std::to_string(uid);
    withGrowingBuffer([&](char* buffer, std::size_t size) {
        passwd entry{};
        passwd* found = nullptr;
        const int error = ::getpwuid_r(uid, &entry, buffer, size, &found);
        if (error == 0 && found != nullptr) {
            name = found->pw_name;
        }
        return error;
    });
    return name;
}

std::string groupName(gid_t gid) {
    std::string name = std::to_string(gid);
    withGrowingBuffer([&](char* buffer, std::size_t size) {
        group entry{};
        group* found = nullptr;
        const int error = ::getgrgid_r(gid, &entry, buffer, size, &found);
        if (error == 0 && found != nullptr) {
            name = found->gr_name;
        }
        return error;
    });
    return name;
}

// Whether the user database gives our user `gid`, as the next login would.
bool userListedInGroup(gid_t gid) {
    std::string name;
    gid_t primary = 0;
    const bool known = withGrowingBuffer([&](char* buffer, std::size_t size) {
        passwd entry{};
        passwd* found = nullptr;
        const int error = ::getpwuid_r(::geteuid(), &entry, buffer, size, &found);
        if (error == 0 && found == nullptr) {
            return ENOENT;
        }
        if (error == 0) {
            name = found->pw_name;
            primary = found->pw_gid;
        }
        return error;
    });
    if (!known) {
        return false;
    }
    std::vector<gid_t> groups(32);
    int count = static_cast<int>(groups.size());
    while (::getgrouplist(name.c_str(), primary, groups.data(), &count) < 0) {
        groups.resize(static_cast<std::size_t>(count) > groups.size()
                          ? static_cast<std::size_t>(count)
                          : groups.size() * 2);
        count = static_cast<int>(groups.size());
    }
    groups.resize(static_cast<std::size_t>(count));
    return std::find(groups.begin(), groups.end(), gid) != groups.end();
}

// Whether this process already has `gid`; a group joined since the login
// shows in the database only.
bool sessionHasGroup(gid_t gid) {
    if (::getegid() == gid) {
        return true;
    }
    const int count = ::getgroups(0, nullptr);
    if (count <= 0) {
        return false;
    }
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    const int got = ::getgroups(count, groups.data());
    groups.resize(static_cast<std::size_t>(std::max(got, 0)));
    return std::find(groups.begin(), groups.end(), gid) != groups.end();
}

} // namespace

DeviceHolders DeviceHolders::scan(const std::filesystem::path& procFolder) {
    DeviceHolders holders;
    const std::string self = std::to_string(::getpid());
    // Processes come and go while the folder is read, and another user's
    // descriptors are closed to us: whatever cannot be read is passed over.
    std::error_code error;
    for (std::filesystem::directory_iterator process(procFolder, error), end;
         !error && process != end; process.increment(error)) {
        const std::string name = process->path().filename().string();
        if (name == self || !isProcessId(name)) {
            continue;
        }
        std::error_code fdError;
        for (std::filesystem::directory_iterator fd(process->path() / "fd", fdError);
             !fdError && fd != end; fd.increment(fdError)) {
            // The link's text, not a stat through it: a stat would reach the
            // file itself, and one on a network share that stopped answering
            // would hang the window.
            std::error_code linkError;
            std::string target = std::filesystem::read_symlink(fd->path(), linkError).string();
            if (!linkError && target.rfind("/dev/", 0) == 0) {
                holders.paths_.insert(std::move(target));
            }
        }
    }
    return holders;
}

bool DeviceHolders::heldByAnother(const std::string& devicePath) const {
    struct stat device {};
    if (::stat(devicePath.c_str(), &device) != 0 || !S_ISCHR(device.st_mode)) {
        return false;
    }
    std::error_code error;
    const auto named = std::filesystem::canonical(devicePath, error);
    return !error && paths_.count(named.string()) != 0;
}

DeviceCheck checkDevice(const std::string& devicePath, const DeviceHolders& holders,
                        const std::vector<std::filesystem::path>& lockFolders,
                        const std::filesystem::path& dev) {
    struct stat device {};
    if (::stat(devicePath.c_str(), &device) != 0) {
        return {DeviceAvailability::Missing, {}};
    }
    if (!S_ISCHR(device.st_mode)) {
        return {DeviceAvailability::NotACharacterDevice, {}};
    }
    if (findLiveLock(devicePath, lockFolders, dev)) {
        return {DeviceAvailability::Locked, {}};
    }
    if (holders.heldByAnother(devicePath)) {
        return {DeviceAvailability::HeldByAnother, {}};
    }
    // The effective ids, as the open would be checked.
    if (::faccessat(AT_FDCWD, devicePath.c_str(), R_OK | W_OK, AT_EACCESS) != 0 &&
        (errno == EACCES || errno == EPERM)) {
        return {DeviceAvailability::PermissionDenied, permissionHint(devicePath)};
    }
    return {DeviceAvailability::Free, {}};
}

std::string permissionHint(const PermissionFacts& facts) {
    if (!facts.groupMayReadAndWrite) {
        return kDenied + std::string("only ") + facts.owner + " may open " + facts.path;
    }
    if (facts.sessionHasGroup) {
        // An access list or a security module, beyond what a hint can guess.
        return kDenied + std::string("the system refuses ") + facts.path +
               " although you are in group " + facts.group;
    }
    if (facts.userListedInGroup) {
        // Group membership is read at login only.
        return kDenied + std::string("you were added to group ") + facts.group +
               " after this session started: log out and log in again";
    }
    return kDenied + std::string("add yourself to group ") + facts.group +
           " with `sudo usermod -aG " + facts.group + " $USER`, then log in again";
}

std::string permissionHint(const std::string& devicePath) {
    struct stat device {};
    if (::stat(devicePath.c_str(), &device) != 0) {
        return "permission denied";
    }
    constexpr mode_t kGroupReadWrite = S_IRGRP | S_IWGRP;
    return permissionHint(PermissionFacts{
        devicePath,
        userName(device.st_uid),
        groupName(device.st_gid),
        (device.st_mode & kGroupReadWrite) == kGroupReadWrite,
        userListedInGroup(device.st_gid),
        sessionHasGroup(device.st_gid),
    });
}

} // namespace brevant
