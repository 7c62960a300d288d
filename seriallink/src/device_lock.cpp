#include "seriallink/device_lock.h"

#include "common/errors.h"
#include "seriallink/serial_device.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace brevant {

namespace {

// A lock line is eleven bytes; the rest leaves room for words after the id.
constexpr std::size_t kLockReadLimit = 128;

// How often one name is tried while other processes keep placing and
// removing files under it; past that, Brevant does without this file.
constexpr int kPlacementAttempts = 8;

class UniqueFd {
  public:
    explicit UniqueFd(int fd = -1) : fd_(fd) {}
    ~UniqueFd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    int get() const { return fd_; }

  private:
    int fd_;
};

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// "%10d\n" as written, also without the padding or the newline.
std::optional<pid_t> asciiPid(std::string_view bytes) {
    std::size_t at = 0;
    while (at < bytes.size() && (bytes[at] == ' ' || bytes[at] == '\t')) {
        ++at;
    }
    const std::size_t digitsStart = at;
    std::int64_t value = 0;
    while (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9') {
        value = value * 10 + (bytes[at] - '0');
        if (value > std::numeric_limits<pid_t>::max()) {
            return std::nullopt;
        }
        ++at;
    }
    if (at == digitsStart || (at < bytes.size() && !isBlank(bytes[at])) || value <= 0) {
        return std::nullopt;
    }
    return static_cast<pid_t>(value);
}

bool processExists(pid_t pid) {
    // EPERM: it exists but belongs to another user.
    return ::kill(pid, 0) == 0 || errno != ESRCH;
}

enum class Holder { None, Stale, Ours, Live };

// One look at a lock file. The descriptor stays open while the look is
// acted on: it carries the flock of a takeover, and the file it saw cannot
// be freed and its inode number handed to a newer file meanwhile.
struct Inspection {
    Holder holder = Holder::None;
    std::optional<pid_t> pid;
    UniqueFd fd;
    struct stat id {};
};

Inspection inspect(const std::filesystem::path& file) {
    Inspection found;
    // Not followed: a link planted in a world-writable lock folder would
    // make Brevant read, and later move, whatever it points at. O_NONBLOCK
    // keeps a FIFO planted there from hanging the open.
    found.fd = UniqueFd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (found.fd.get() < 0) {
        // A file that is there but cannot be read is someone's lock; a folder
        // Brevant cannot look into shows no lock at all.
        if (::lstat(file.c_str(), &found.id) == 0) {
            found.holder = Holder::Live;
        }
        return found;
    }
    found.holder = Holder::Live;
    if (::fstat(found.fd.get(), &found.id) != 0) {
        return found;
    }
    std::string bytes(kLockReadLimit, '\0');
    std::size_t size = 0;
    while (size < bytes.size()) {
        const ssize_t n = ::read(found.fd.get(), bytes.data() + size, bytes.size() - size);
        if (n == 0) {
            break;
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return found; // a folder, or worse: not a lock anyone could clear
        }
        size += static_cast<std::size_t>(n);
    }
    bytes.resize(size);
    const LockFileContent content = parseLockFile(bytes);
    switch (content.kind) {
    case LockFileContent::Kind::Empty:
        found.holder = Holder::Stale;
        break;
    case LockFileContent::Kind::Pid:
        found.pid = content.pid;
        if (content.pid == ::getpid()) {
            found.holder = Holder::Ours;
        } else {
            found.holder = processExists(content.pid) ? Holder::Live : Holder::Stale;
        }
        break;
    case LockFileContent::Kind::Unreadable:
        break;
    }
    return found;
}

// A file in `folder` that holds our lock line, ready to be linked under the
// lock names: a lock then appears at once with its whole content, so no
// other program ever reads it half-written.
class PreparedLine {
  public:
    static std::optional<PreparedLine> in(const std::filesystem::path& folder) {
        std::string name = (folder / "LTMP.XXXXXX").string();
        UniqueFd fd(::mkostemp(name.data(), O_CLOEXEC));
        if (fd.get() < 0) {
            return std::nullopt; // missing, read-only, not ours to write
        }
        PreparedLine line(name);
        const std::string text = lockFileText(::getpid());
        // Readable by all: other users' programs must read the id to tell a
        // live lock from a stale one.
        if (::write(fd.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
            ::fchmod(fd.get(), 0644) != 0) {
            return std::nullopt;
        }
        return line;
    }
    PreparedLine(PreparedLine&& other) noexcept : path_(std::exchange(other.path_, {})) {}
    PreparedLine& operator=(PreparedLine&& other) noexcept {
        std::swap(path_, other.path_);
        return *this;
    }
    ~PreparedLine() {
        if (!path_.empty()) {
            ::unlink(path_.c_str());
        }
    }
    const std::string& path() const { return path_; }

  private:
    explicit PreparedLine(std::string path) : path_(std::move(path)) {}
    std::string path_;
};

enum class Takeover { Removed, Busy, Refused };

// Removes the stale lock `found` from under `lockFile`. Of the Brevants that
// found it stale, only the one holding the stale file's flock may remove the
// name, and only while the name still is that file: a fresh lock placed by
// one of them after the removal cannot be removed by another that still
// looks at the old file. Busy: another process is taking it over right now.
// Refused: it cannot be removed (another user's in a sticky folder).
Takeover takeOver(const std::filesystem::path& lockFile, const Inspection& found) {
    if (::flock(found.fd.get(), LOCK_EX | LOCK_NB) != 0) {
        return errno == EWOULDBLOCK ? Takeover::Busy : Takeover::Refused;
    }
    struct stat now {};
    if (::lstat(lockFile.c_str(), &now) != 0 || now.st_dev != found.id.st_dev ||
        now.st_ino != found.id.st_ino) {
        return Takeover::Removed; // by another, who then placed its own
    }
    if (::unlink(lockFile.c_str()) != 0 && errno != ENOENT) {
        return Takeover::Refused;
    }
    return Takeover::Removed;
}

enum class Placement { Placed, HeldByAnother, StaleInTheWay, Failed };

Placement place(const PreparedLine& line, const std::filesystem::path& lockFile) {
    for (int attempt = 0; attempt < kPlacementAttempts; ++attempt) {
        // link() never replaces a file: of two processes placing the same
        // name, one wins.
        if (::link(line.path().c_str(), lockFile.c_str()) == 0) {
            return Placement::Placed;
        }
        if (errno != EEXIST) {
            return Placement::Failed;
        }
        const Inspection found = inspect(lockFile);
        switch (found.holder) {
        case Holder::Live:
            return Placement::HeldByAnother;
        case Holder::None:
            break;
        case Holder::Stale:
        case Holder::Ours:
            switch (takeOver(lockFile, found)) {
            case Takeover::Removed:
                break;
            case Takeover::Busy:
                return Placement::HeldByAnother;
            case Takeover::Refused:
                return found.holder == Holder::Stale ? Placement::StaleInTheWay : Placement::Failed;
            }
            break;
        }
    }
    return Placement::Failed;
}

std::optional<LiveLock> liveLockIn(const std::filesystem::path& folder,
                                   const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        const Inspection found = inspect(folder / name);
        if (found.holder == Holder::Live) {
            return LiveLock{folder / name, found.pid};
        }
    }
    return std::nullopt;
}

bool isInside(const std::filesystem::path& path, const std::filesystem::path& folder) {
    const std::filesystem::path relative =
        path.lexically_normal().lexically_relative(folder.lexically_normal());
    return !relative.empty() && *relative.begin() != ".." && relative != ".";
}

} // namespace

std::vector<std::filesystem::path> defaultLockFolders() {
    return {"/run/lock", "/var/lock"};
}

std::string lockFileName(const std::string& devicePath) {
    std::filesystem::path path = std::filesystem::path(devicePath).lexically_normal();
    if (!path.has_filename()) {
        path = path.parent_path(); // "/dev/ttyUSB0/"
    }
    // lockdev names a node below /dev by its path there, '/' made '_': for
    // the pseudo-terminals that is "pts_3". Deeper in /dev sit links such as
    // /dev/serial/by-id/..., for which a program that names locks by base
    // name (picocom, given the link) writes "LCK..usb-FTDI_..."; Brevant does
    // the same, and locks the device behind the link under its own name as
    // well, the one every program agrees on. Outside /dev the base name is
    // all there is to go by.
    const std::filesystem::path parent = path.parent_path();
    std::string name = path.filename().string();
    if (parent == "/dev/pts") {
        name = "pts_" + name;
    }
    return "LCK.." + name;
}

std::vector<std::string> lockFileNames(const std::string& devicePath,
                                       const std::filesystem::path& dev) {
    std::error_code error;
    const std::filesystem::path device = std::filesystem::canonical(devicePath, error);
    if (error) {
        return {lockFileName(devicePath)}; // nothing else to go by
    }
    std::string resolved = lockFileName(device.string());
    if (!isInside(devicePath, dev)) {
        return {std::move(resolved)};
    }
    std::vector<std::string> names{lockFileName(devicePath)};
    if (resolved != names.front()) {
        names.push_back(std::move(resolved));
    }
    return names;
}

std::string lockFileText(pid_t pid) {
    char line[32];
    std::snprintf(line, sizeof line, "%10d\n", static_cast<int>(pid));
    return line;
}

LockFileContent parseLockFile(std::string_view bytes) {
    if (bytes.empty()) {
        // What a writer leaves that died between creating the file and
        // writing it (or a program that writes none): nobody to wait for.
        return {LockFileContent::Kind::Empty};
    }
    if (const std::optional<pid_t> pid = asciiPid(bytes)) {
        return {LockFileContent::Kind::Pid, *pid};
    }
    // Binary ids are told apart by their size alone; no id a kernel hands out
    // is large enough for all four of its bytes to read as decimal digits.
    std::int32_t binary = 0;
    if (bytes.size() == sizeof binary) {
        std::memcpy(&binary, bytes.data(), sizeof binary);
        if (binary > 0) {
            return {LockFileContent::Kind::Pid, static_cast<pid_t>(binary)};
        }
    }
    // Taking it for stale would let Brevant open a device that some program
    // with its own idea of a lock file uses; the user can remove a lock that
    // is really left over.
    return {LockFileContent::Kind::Unreadable};
}

std::optional<LiveLock> findLiveLock(const std::string& devicePath,
                                     const std::vector<std::filesystem::path>& lockFolders,
                                     const std::filesystem::path& dev) {
    const std::vector<std::string> names = lockFileNames(devicePath, dev);
    for (const std::filesystem::path& folder : lockFolders) {
        if (std::optional<LiveLock> found = liveLockIn(folder, names)) {
            return found;
        }
    }
    return std::nullopt;
}

DeviceLock::DeviceLock(DeviceLock&& other) noexcept
    : files_(std::exchange(other.files_, {})),
      staleInTheWay_(std::exchange(other.staleInTheWay_, {})) {}

DeviceLock& DeviceLock::operator=(DeviceLock&& other) noexcept {
    if (this != &other) {
        release();
        files_ = std::exchange(other.files_, {});
        staleInTheWay_ = std::exchange(other.staleInTheWay_, {});
    }
    return *this;
}

DeviceLock DeviceLock::acquire(const std::string& devicePath,
                               const std::vector<std::filesystem::path>& lockFolders,
                               const std::filesystem::path& dev) {
    const std::vector<std::string> names = lockFileNames(devicePath, dev);
    // Into one folder only: on most systems the folders are one under two
    // names, and the first is where today's programs look.
    std::optional<PreparedLine> line;
    std::size_t written = lockFolders.size();
    for (std::size_t i = 0; i < lockFolders.size() && !line; ++i) {
        line = PreparedLine::in(lockFolders[i]);
        written = i;
    }
    for (std::size_t i = 0; i < lockFolders.size(); ++i) {
        if ((!line || i != written) && liveLockIn(lockFolders[i], names)) {
            throw EPortError(kAlreadyOpenText);
        }
    }
    DeviceLock lock;
    if (!line) {
        return lock;
    }
    for (const std::string& name : names) {
        const std::filesystem::path file = lockFolders[written] / name;
        switch (place(*line, file)) {
        case Placement::Placed:
            lock.files_.push_back(file);
            break;
        case Placement::HeldByAnother:
            // What was placed already goes with `lock`.
            throw EPortError(kAlreadyOpenText);
        case Placement::StaleInTheWay:
            lock.staleInTheWay_.push_back(file);
            break;
        case Placement::Failed:
            break;
        }
    }
    return lock;
}

void DeviceLock::release() noexcept {
    for (const std::filesystem::path& file : files_) {
        if (inspect(file).holder == Holder::Ours) {
            ::unlink(file.c_str());
        }
    }
    files_.clear();
}

} // namespace brevant
