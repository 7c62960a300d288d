/*
 * Checks how a serial device is judged before it is opened: whether it exists, is a character
 * device, is locked, is held by another process or is closed to the user, and which advice goes
 * with a refusal. Most tests go through availabilityOf, which combines a scan of a process table
 * with a list of lock folders; the tests choose both, so that the machine's own state stays out
 * unless it is wanted. The permission test needs root, because it changes the owner and mode of a
 * simulated device and then checks it from a child that has given up its rights.
 */
#include "seriallink/device_access.h"
#include "seriallink/device_lock.h"
#include "testing/device_holder.h"
#include "testing/fake_charger.h"
#include "testing/run_in_child.h"
#include "testing/temp_folder.h"
#include "testing/unprivileged.h"
#include "testing/waiting_child.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <ostream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace brevant {

// Lets a failed expectation show the name instead of raw bytes. It stands outside the unnamed
// namespace because GoogleTest finds it by argument-dependent lookup in the namespace of the enum.
// The names are picked by the enumerator's value, so their order must follow the enum's.
void PrintTo(DeviceAvailability availability, std::ostream* os) {
    static const char* const names[] = {"Free",   "Missing",       "NotACharacterDevice",
                                        "Locked", "HeldByAnother", "PermissionDenied"};
    *os << names[static_cast<int>(availability)];
}

namespace {

namespace fs = std::filesystem;
using testing::ChildResult;
using testing::FakeCharger;
using testing::pidOfAnEndedProcess;
using testing::TempFolder;
using testing::WaitingChild;
using testing::writeFile;

// A terminal's lock name carries its folder too: "/dev/pts/7" gives "LCK..pts_7".
std::string ptsLockName(const std::string& ptsPath) {
    return "LCK..pts_" + fs::path(ptsPath).filename().string();
}

// O_NOCTTY keeps the terminal from becoming the controlling one of the test process, and
// O_NONBLOCK keeps the open from waiting for a carrier. The caller owns the descriptor.
int openDevice(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
    }
    return fd;
}

// The processes a check sees: none, unless another real process holding the
// device is what a test is about. Another test's terminals must not count.
const fs::path kNoProcesses = "/nonexistent/proc";
const fs::path kMachineProcesses = "/proc";

// For every outcome but PermissionDenied, since it also expects the hint to be empty. By default
// there are no lock folders and no processes, which leaves the device file itself to decide.
DeviceAvailability availabilityOf(const std::string& path,
                                  const std::vector<fs::path>& lockFolders = {},
                                  const fs::path& processes = kNoProcesses) {
    const DeviceCheck check = checkDevice(path, DeviceHolders::scan(processes), lockFolders);
    EXPECT_EQ(check.hint, "") << "a hint belongs to a denied permission only";
    return check.availability;
}

// Links count as what they point at, so one to the charger is free and a dangling one is missing.
// A path that runs through a plain file, as "plain/ttyUSB0" does, is missing too and not an error.
TEST(CheckDevice, TellsWhatIsThereWithoutAnyoneUsingIt) {
    FakeCharger charger;
    TempFolder dir;
    writeFile(dir / "plain", "");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0666), 0);
    fs::create_directories(dir / "folder");
    fs::create_symlink(charger.devicePath(), dir / "link-to-charger");
    fs::create_symlink(dir / "gone", dir / "dangling");
    const struct {
        fs::path path;
        DeviceAvailability availability;
    } cases[] = {
        {charger.devicePath(), DeviceAvailability::Free},
        {dir / "link-to-charger", DeviceAvailability::Free},
        {dir / "ttyUSB9", DeviceAvailability::Missing},
        {dir / "dangling", DeviceAvailability::Missing},
        {dir / "plain" / "ttyUSB0", DeviceAvailability::Missing},
        {dir / "plain", DeviceAvailability::NotACharacterDevice},
        {dir / "fifo", DeviceAvailability::NotACharacterDevice},
        {dir / "folder", DeviceAvailability::NotACharacterDevice},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(availabilityOf(c.path.string()), c.availability);
    }
}

TEST(CheckDevice, ALockOfALiveProcessMarksItLockedAStaleOneDoesNot) {
    FakeCharger charger;
    TempFolder dir;
    const fs::path locks = dir / "locks";
    const fs::path lockFile = locks / ptsLockName(charger.devicePath());
    // Has to outlive the loop: its id stands for a live holder only while the child runs.
    WaitingChild other;
    const struct {
        const char* holder;
        pid_t pid;
        DeviceAvailability availability;
    } cases[] = {
        {"a live process", other.pid(), DeviceAvailability::Locked},
        {"an ended process", pidOfAnEndedProcess(), DeviceAvailability::Free},
        {"this process", ::getpid(), DeviceAvailability::Free},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.holder);
        writeFile(lockFile, lockFileText(c.pid));
        EXPECT_EQ(availabilityOf(charger.devicePath(), {locks}), c.availability);
        // A lock folder that does not exist must not end the search before the next one is looked
        // at.
        EXPECT_EQ(availabilityOf(charger.devicePath(), {dir / "missing", locks}), c.availability);
    }
}

// Against the machine's process table: the holder is a real process. The
// device is this test's own terminal, which no other process can have.
TEST(CheckDevice, ADeviceAnotherProcessHasOpenIsHeldOursIsNot) {
    FakeCharger charger;
    const std::string& device = charger.devicePath();
    {
        // The child never closes the descriptor, so the device stays open until the child ends.
        // The check that follows relies on the child having opened it by the time the constructor
        // returns.
        WaitingChild other([&] { openDevice(device); });
        EXPECT_EQ(availabilityOf(device, {}, kMachineProcesses), DeviceAvailability::HeldByAnother);

        // A live lock comes first.
        TempFolder dir;
        // Now both hold at once, an open descriptor and a live lock, and the answer must be Locked
        // rather than HeldByAnother.
        writeFile(dir / "locks" / ptsLockName(device), lockFileText(other.pid()));
        EXPECT_EQ(availabilityOf(device, {dir / "locks"}, kMachineProcesses),
                  DeviceAvailability::Locked);
        EXPECT_TRUE(other.letGo().succeeded());
    }
    EXPECT_EQ(availabilityOf(device, {}, kMachineProcesses), DeviceAvailability::Free);

    // Our own descriptor shows up in the process table like any other, so the scan has to leave
    // out this process.
    const int ours = openDevice(device);
    EXPECT_EQ(availabilityOf(device, {}, kMachineProcesses), DeviceAvailability::Free);
    ::close(ours);
}

// Builds a small process table in a temporary folder, with one entry that must be found among
// others that are broken, irrelevant or our own. Each of the three terminals is listed under one
// process entry alone, so an expectation that fails points to the entry that was misread.
TEST(DeviceHolders, ReadsOtherProcessesDescriptorsAndPassesOverWhatItCannotRead) {
    FakeCharger charger;
    FakeCharger ourOwn;
    FakeCharger seenThroughSelf;
    TempFolder dir;
    const fs::path proc = dir / "proc";
    // Lays out what Linux shows for an open file: a link named after the descriptor number, in the
    // "fd" folder of the process, pointing at the file.
    auto descriptor = [&](const std::string& process, const std::string& fd,
                          const fs::path& target) {
        fs::create_directories(proc / process / "fd");
        fs::create_symlink(target, proc / process / "fd" / fd);
    };
    writeFile(dir / "plain", "");
    // Entries listed in no particular order; any of them may come first.
    descriptor("17", "0", dir / "gone");
    descriptor("18", "1", dir / "plain");
    // Two processes whose descriptors cannot be listed: one has no "fd" folder, the other has a
    // file in its place. Neither may end the scan.
    fs::create_directories(proc / "19");
    writeFile(proc / "20" / "fd", "");
    descriptor("4242", "3", charger.devicePath());
    descriptor(std::to_string(::getpid()), "4", ourOwn.devicePath());
    // "self" is not a process number. Taken for one, it would make our own descriptors look like
    // another process's.
    descriptor("self", "5", seenThroughSelf.devicePath());
    descriptor("21", "0", dir / "gone");
    writeFile(proc / "uptime", "1.0 1.0\n");

    const DeviceHolders holders = DeviceHolders::scan(proc);
    EXPECT_TRUE(holders.heldByAnother(charger.devicePath()));
    EXPECT_FALSE(holders.heldByAnother(ourOwn.devicePath()));
    EXPECT_FALSE(holders.heldByAnother(seenThroughSelf.devicePath()));
    // Process 18 does have this file open, but a plain file is not a device anyone could hold.
    EXPECT_FALSE(holders.heldByAnother((dir / "plain").string()));
    EXPECT_FALSE(holders.heldByAnother((dir / "gone").string()));
    // Without a process table the scan finds no holders, and it must not throw.
    EXPECT_FALSE(DeviceHolders::scan(dir / "no-proc").heldByAnother(charger.devicePath()));
}

struct HintCase {
    PermissionFacts facts;
    const char* hint;
};

class PermissionHint : public ::testing::TestWithParam<HintCase> {};

TEST_P(PermissionHint, SaysWhatWouldHelp) {
    EXPECT_EQ(permissionHint(GetParam().facts), GetParam().hint);
}

// The three flags say whether the group may read and write the device, whether the user is listed
// in the group, and whether the running session has it. When the first is false the other two
// change nothing and the hint names the owner. When it is true they choose between joining the
// group, logging in again, and a refusal the group does not explain.
INSTANTIATE_TEST_SUITE_P(
    Facts, PermissionHint,
    ::testing::Values(
        HintCase{{"/dev/ttyUSB0", "root", "dialout", true, false, false},
                 "permission denied — add yourself to group dialout with `sudo usermod -aG "
                 "dialout $USER`, then log in again"},
        HintCase{{"/dev/ttyUSB0", "root", "dialout", true, true, false},
                 "permission denied — you were added to group dialout after this session "
                 "started: log out and log in again"},
        HintCase{{"/dev/ttyACM0", "root", "uucp", true, true, true},
                 "permission denied — the system refuses /dev/ttyACM0 although you are in group "
                 "uucp"},
        // Joining a group that may not read and write the device helps nothing.
        HintCase{{"/dev/ttyS0", "root", "dialout", false, false, false},
                 "permission denied — only root may open /dev/ttyS0"},
        HintCase{{"/dev/ttyS1", "alice", "dialout", false, true, false},
                 "permission denied — only alice may open /dev/ttyS1"},
        HintCase{{"/dev/ttyS2", "root", "tty", false, true, true},
                 "permission denied — only root may open /dev/ttyS2"}));

// The device's owner, group and mode, given back when the test ends.
class DeviceOwnership {
  public:
    explicit DeviceOwnership(std::string path) : path_(std::move(path)) {
        if (::stat(path_.c_str(), &saved_) != 0) {
            throw std::runtime_error("cannot stat " + path_);
        }
    }
    // Both calls are made even if the first one fails. The mode goes last because chown may clear
    // the set-id bits. A failure is reported as a test failure, since a destructor must not throw.
    ~DeviceOwnership() {
        const bool owner = ::chown(path_.c_str(), saved_.st_uid, saved_.st_gid) == 0;
        const bool mode = ::chmod(path_.c_str(), saved_.st_mode & 07777) == 0;
        EXPECT_TRUE(owner && mode) << "cannot give " << path_ << " its owner and mode back";
    }
    DeviceOwnership(const DeviceOwnership&) = delete;
    DeviceOwnership& operator=(const DeviceOwnership&) = delete;

    // The owner is always root, so the unprivileged user can get in only through the group or the
    // bits for others. saved_ stays as it was, so set may be called many times and the first state
    // still comes back.
    void set(gid_t group, mode_t mode) const {
        if (::chown(path_.c_str(), 0, group) != 0 || ::chmod(path_.c_str(), mode) != 0) {
            throw std::runtime_error("cannot change " + path_);
        }
    }

  private:
    std::string path_;
    struct stat saved_ {};
};

// Only the number is handed out: the entry lies in storage that the next lookup may overwrite.
gid_t groupId(const char* name) {
    const group* entry = ::getgrnam(name);
    if (entry == nullptr) {
        throw std::runtime_error(std::string("no group ") + name);
    }
    return entry->gr_gid;
}

// Falls back to the number for a group the database does not know, so 54321 without an entry
// becomes "54321".
std::string groupName(gid_t gid) {
    const group* entry = ::getgrgid(gid);
    return entry != nullptr ? entry->gr_name : std::to_string(gid);
}

// A group that neither the unprivileged user nor its database entry has.
constexpr gid_t kUnrelatedGroup = 54321;

TEST(CheckDevice, ADeviceTheUserMayNotOpenIsMarkedWithWhatWouldHelp) {
    ASSERT_TRUE(testing::runningAsRoot()) << "the suite runs as root; see unprivileged.h";
    FakeCharger charger;
    const std::string& device = charger.devicePath();
    // Declared after the charger and so destroyed before it, while the device is still there to be
    // given back.
    const DeviceOwnership ownership(device);
    const testing::UnprivilegedUser user = testing::unprivilegedUser();
    const gid_t dialout = groupId("dialout");
    const std::string primary = groupName(user.gid);

    // A late addition to a group is played by giving the device the user's primary group, which
    // the user's database entry names, while the child runs with kUnrelatedGroup. Mode 0644 is
    // refused although others may read, because the port needs reading and writing.
    const struct {
        const char* situation;
        gid_t deviceGroup;
        mode_t mode;
        gid_t sessionGroup; // the unprivileged child's own group
        DeviceAvailability availability;
        std::string hint;
    } cases[] = {
        {"not in the group", dialout, 0660, user.gid, DeviceAvailability::PermissionDenied,
         "permission denied — add yourself to group dialout with `sudo usermod -aG dialout "
         "$USER`, then log in again"},
        {"added to the group after the session began", user.gid, 0660, kUnrelatedGroup,
         DeviceAvailability::PermissionDenied,
         "permission denied — you were added to group " + primary +
             " after this session started: log out and log in again"},
        {"the group may not write", dialout, 0640, user.gid, DeviceAvailability::PermissionDenied,
         "permission denied — only root may open " + device},
        {"others may only read", dialout, 0644, user.gid, DeviceAvailability::PermissionDenied,
         "permission denied — only root may open " + device},
        {"the owner alone", user.gid, 0600, kUnrelatedGroup, DeviceAvailability::PermissionDenied,
         "permission denied — only root may open " + device},
        {"in the group", user.gid, 0660, user.gid, DeviceAvailability::Free, ""},
        {"open to all", dialout, 0666, user.gid, DeviceAvailability::Free, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.situation);
        ownership.set(c.deviceGroup, c.mode);
        // Leaving root cannot be undone within a process, so each case does it in a child of its
        // own and the parent stays root for the next ownership.set.
        const ChildResult result = testing::runInChild([&] {
            // The order matters: once setuid has given up root, the groups can no longer be
            // changed. The last call tries to become root again and must fail, otherwise the check
            // would run with rights that hide every refusal.
            if (::setgroups(0, nullptr) != 0 || ::setgid(c.sessionGroup) != 0 ||
                ::setuid(user.uid) != 0 || ::setuid(0) == 0) {
                throw std::runtime_error(std::string("cannot leave root: ") + std::strerror(errno));
            }
            const DeviceCheck check = checkDevice(device, DeviceHolders::scan(kNoProcesses), {});
            EXPECT_EQ(check.availability, c.availability);
            EXPECT_EQ(check.hint, c.hint);
        });
        // The expectations above fail in the child's copy of the test, so the parent has to look
        // at the child's result.
        EXPECT_TRUE(result.succeeded()) << result;
    }
}

} // namespace
} // namespace brevant
