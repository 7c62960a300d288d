/*
 * Reads the settings file and updates it under a lock. Both ways first follow symbolic links to
 * the real file and then parse its text afresh. An update serialises the document before and after
 * the change and writes only when the two differ or the file is missing. Its lock is held from
 * before the read until after the rename, so updates run one after another; readers take no lock
 * and rely on the rename to see a whole file.
 */
#include "store/registry_file.h"

#include "atomic_file.h"
#include "common/bounded_file.h"
#include "common/system_error_text.h"
#include "registry_file_update.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace brevant {

namespace fs = std::filesystem;

namespace {

using atomic_file::failFile;
using atomic_file::FileDescriptor;

// Reads the whole file; false when it does not exist. Errors name the file
// as `shownAs` (the settings path, not where its link points).
bool readWholeFile(const fs::path& path, const fs::path& shownAs, std::string& out) {
    // Missing and unreadable must stay apart: a missing file counts as empty, but if an unreadable
    // one did too, an update would replace it and lose its values.
    BoundedFileRead file = readBoundedFile(path, kMaxRegistryFileSize, LinkRule::Follow);
    if (file.status == BoundedFileRead::Status::Missing) {
        return false;
    }
    if (!file.read()) {
        throw RegistryFileError("Cannot read " + shownAs.string() + ": " + file.reason);
    }
    out = std::move(file.bytes);
    return true;
}

// A symbolic link (a dotfile manager's) is followed so that it stays a link.
fs::path resolvedFile(const fs::path& path) {
    fs::path file = path;
    std::error_code ec;
    // The limit of eight ends a loop of links. A relative target counts from the link's own
    // folder: /a/b.reg pointing to ../c/d.reg gives /a/../c/d.reg.
    for (int hops = 0; hops < 8 && fs::is_symlink(file, ec); ++hops) {
        fs::path target = fs::read_symlink(file, ec);
        if (ec) {
            break;
        }
        file = target.is_absolute() ? target : file.parent_path() / target;
    }
    return file;
}

} // namespace

RegistryDocument readRegistryFile(const fs::path& path) {
    std::string bytes;
    if (!readWholeFile(resolvedFile(path), path, bytes)) {
        return {};
    }
    return RegistryDocument::parse(bytes, path.string());
}

void updateRegistryFile(const fs::path& path,
                        const std::function<void(RegistryDocument&)>& change) {
    updateRegistryFile(path, change, {});
}

void updateRegistryFile(const fs::path& path, const std::function<void(RegistryDocument&)>& change,
                        const std::function<void()>& beforeRename) {
    // Renaming over the link itself would turn it into a plain file. The lock also lies beside the
    // real file, so writers that come through different links share it.
    const fs::path file = resolvedFile(path);
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    if (ec) {
        throw RegistryFileError("Cannot create the folder " + file.parent_path().string() + ": " +
                                    ec.message(),
                                ec.message());
    }
    fs::path lockPath = file;
    lockPath += ".lock";
    FileDescriptor lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (lock.get() < 0) {
        failFile("Cannot lock", file, errno);
    }
    // Waits for other writers and starts again when a signal interrupts the wait. Closing the
    // descriptor, on return or on an exception, frees the lock.
    while (::flock(lock.get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            failFile("Cannot lock", file, errno);
        }
    }
    atomic_file::removeStaleTemporaries(file);

    std::string bytes;
    bool exists = readWholeFile(file, path, bytes);
    RegistryDocument doc =
        exists ? RegistryDocument::parse(bytes, path.string()) : RegistryDocument{};
    // Both sides of the comparison come from serialise(), so a file whose spacing or comments
    // merely differ from our own output is not rewritten for that.
    const std::string before = doc.serialise();
    change(doc);
    std::string after = doc.serialise();
    if (after == before && exists) {
        return; // nothing changed: the file stays as it is, in its own encoding
    }
    atomic_file::replace(file, after, beforeRename);
}

fs::path settingsFilePath() {
    fs::path base;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        // Lives outside the inner block because `home` may point into it. "/" remains when the
        // user database has no entry either.
        std::string fromDatabase = "/";
        if (home == nullptr || home[0] == '\0') {
            passwd entry{};
            passwd* found = nullptr;
            std::vector<char> buffer(16384);
            if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
                found != nullptr) {
                // The entry's texts lie in `buffer`, so the folder is copied before that goes
                // away.
                fromDatabase = found->pw_dir;
            }
            home = fromDatabase.c_str();
        }
        base = fs::path(home) / ".config";
    }
    return base / "Brevant" / "Brevant.reg";
}

std::optional<std::string> checkSettingsLocation(const fs::path& path) {
    const std::string notKept = ". Settings are used with their defaults and changes are not kept";
    const fs::path file = resolvedFile(path);
    const fs::path dir = file.parent_path();
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        return "The settings folder " + dir.string() + " cannot be created: " + ec.message() +
               notKept;
    }
    // A missing file passes, as the first update creates it.
    if (fs::exists(file, ec) && !fs::is_regular_file(file, ec)) {
        return "The settings file " + path.string() + " is not a file" + notKept;
    }
    try {
        readRegistryFile(path);
    } catch (const RegistryFileError& e) {
        return "The settings file cannot be used: " + e.message() +
               ". It is left as it is; settings are used with their defaults until it is "
               "repaired or removed";
    }
    // A writer needs the lock file and a new file in the folder.
    fs::path lockPath = file;
    lockPath += ".lock";
    FileDescriptor lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    fs::path probePath;
    // A failed lock open is passed on as -1, so the single test below covers both files.
    FileDescriptor probe(lock.get() >= 0 ? createTemporaryBeside(file, probePath) : -1);
    if (probe.get() < 0) {
        return "The settings file " + path.string() +
               " cannot be written: " + systemErrorText(errno) + ". Changed settings are not kept";
    }
    ::unlink(probePath.c_str());
    return std::nullopt;
}

} // namespace brevant
