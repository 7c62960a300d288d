/*
 * Checks the lock files that keep two programs from using one serial device: how they are named,
 * written, taken over when stale, respected when live, and removed. The tests work on temporary
 * lock folders, put a file there as another program would, acquire the lock, and compare the
 * folder's listing and contents afterwards. Holders are real processes, because a lock counts as
 * live or stale by whether the process it names still runs. Where rights or races matter, the lock
 * is taken in child processes and the parent judges their results. The tests of folder and file
 * rights need root.
 */
#include "common/errors.h"
#include "lock_file_text.h"
#include "seriallink/device_lock.h"
#include "seriallink/serial_device.h"
#include "testing/device_holder.h"
#include "testing/fake_charger.h"
#include "testing/run_in_child.h"
#include "testing/temp_folder.h"
#include "testing/unprivileged.h"
#include "testing/waiting_child.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace brevant {
namespace {

namespace fs = std::filesystem;
using lock_testing::binaryPid;
using lock_testing::pidLine;
using testing::ChildResult;
using testing::FakeCharger;
using testing::pidOfAnEndedProcess;
using testing::Pipe;
using testing::readFile;
using testing::TempFolder;
using testing::WaitingChild;
using testing::writeFile;

// Tries the lock and gives back the refusal's message, or "acquired". The lock is a temporary that
// ends with its statement, so a success leaves no lock file behind and the call can be repeated.
// Exceptions of other types pass through and fail the test.
std::string acquireError(const std::string& device, const std::vector<fs::path>& folders) {
    try {
        DeviceLock::acquire(device, folders);
    } catch (const EPortError& e) {
        return e.message();
    }
    return "acquired";
}

// Unlike kLockName, which holds just the last part of the path, the name of a terminal also
// carries its folder: "/dev/pts/7" gives "LCK..pts_7".
std::string ptsLockName(const std::string& ptsPath) {
    return "LCK..pts_" + fs::path(ptsPath).filename().string();
}

// The tests only hand this path to the lock functions and never open it themselves. kLockName must
// stay "LCC" free of surprises: "LCK.." followed by the last part of this path.
constexpr char kDevice[] = "/dev/ttyBrevantTest0";
// Neither root nor the unprivileged user of the tests.
constexpr uid_t kAnotherUser = 1;
constexpr char kLockName[] = "LCK..ttyBrevantTest0";

TEST(DeviceLock, WritesOurIdReadableByAllAndRemovesItOnRelease) {
    TempFolder dir;
    const fs::path locks = dir / "locks";
    fs::create_directories(locks);
    DeviceLock lock = DeviceLock::acquire(kDevice, {locks});

    ASSERT_EQ(lock.files(), std::vector<fs::path>{locks / kLockName});
    EXPECT_EQ(readFile(locks / kLockName), pidLine(::getpid()));
    // Other programs, run by other users, have to read the id to judge the lock, so the file must
    // be readable by all whatever else its mode allows.
    struct stat file {};
    ASSERT_EQ(::stat((locks / kLockName).c_str(), &file), 0);
    EXPECT_EQ(file.st_mode & 0777, 0644u);
    // The whole listing is compared, so a temporary file used on the way to the lock would show up
    // here.
    EXPECT_EQ(testing::namesIn(locks), std::vector<std::string>{kLockName})
        << "nothing else left behind";

    lock.release();
    EXPECT_TRUE(lock.files().empty());
    EXPECT_TRUE(testing::namesIn(locks).empty());
    // A second release finds nothing to do and must not throw.
    lock.release();
}

TEST(DeviceLock, TheFilesGoWithTheLockItWasMovedToAndWithItsEnd) {
    TempFolder dir;
    const fs::path locks = dir / "locks";
    fs::create_directories(locks);
    {
        // Starts without any file and lives longer than the lock it receives.
        DeviceLock moved;
        {
            DeviceLock lock = DeviceLock::acquire(kDevice, {locks});
            moved = std::move(lock);
        }
        // The moved-from lock has been destroyed by now. Had it kept its list of files, its end
        // would have removed a file that belongs to the new owner.
        EXPECT_EQ(moved.files(), std::vector<fs::path>{locks / kLockName});
        EXPECT_TRUE(fs::exists(locks / kLockName)) << "the moved-from lock removed it";
    }
    EXPECT_FALSE(fs::exists(locks / kLockName));
}

struct ForeignCase {
    const char* name;
    // Puts the lock at `file`, naming `live` as its holder or nobody.
    std::function<void(const fs::path& file, pid_t live)> lock;
    bool named;         // whether the lock says who holds it
    std::size_t folder; // which of two lock folders it is in
};

class ForeignLiveLock : public ::testing::TestWithParam<ForeignCase> {};

// Runs each kind of foreign lock through both ways of meeting it: findLiveLock must tell where it
// is and whose, and acquire must refuse the device. The listings are taken once the lock is in
// place, so they show whether acquire added or removed anything in either folder.
TEST_P(ForeignLiveLock, RefusesTheDeviceAndIsLeftAlone) {
    const ForeignCase& c = GetParam();
    TempFolder dir;
    const std::vector<fs::path> folders{dir / "run-lock", dir / "var-lock"};
    fs::create_directories(folders[0]);
    fs::create_directories(folders[1]);
    const fs::path file = folders[c.folder] / kLockName;
    WaitingChild holder;
    c.lock(file, holder.pid());
    const std::vector<std::string> before0 = testing::namesIn(folders[0]);
    const std::vector<std::string> before1 = testing::namesIn(folders[1]);
    // A lock that is a folder has no text to compare and gets an empty string. For a link this
    // reads the file it points at, which must stay unchanged as well.
    const std::string content = fs::is_regular_file(file) ? readFile(file) : "";

    const std::optional<LiveLock> found = findLiveLock(kDevice, folders);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->file, file);
    // A lock that names nobody still counts as live, and its holder is then reported as unknown.
    EXPECT_EQ(found->pid, c.named ? std::optional<pid_t>(holder.pid()) : std::nullopt);
    EXPECT_EQ(acquireError(kDevice, folders), kAlreadyOpenText);

    EXPECT_EQ(testing::namesIn(folders[0]), before0);
    EXPECT_EQ(testing::namesIn(folders[1]), before1);
    EXPECT_TRUE(!fs::is_regular_file(file) || readFile(file) == content);
}

// Shared by the cases "ascii" and "second_folder", which differ only in the folder the lock is put
// in.
void asciiLock(const fs::path& file, pid_t live) {
    writeFile(file, pidLine(live));
}

// A lock that cannot be understood is respected: text without an id, a folder and a link all keep
// the device closed to us. The last case has its lock in the second folder, so a search that
// stopped after an empty first one would miss it.
INSTANTIATE_TEST_SUITE_P(
    Holders, ForeignLiveLock,
    ::testing::Values(
        ForeignCase{"ascii", asciiLock, true, 0},
        ForeignCase{"binary", [](const fs::path& f, pid_t live) { writeFile(f, binaryPid(live)); },
                    true, 0},
        ForeignCase{"unnamed", [](const fs::path& f, pid_t) { writeFile(f, "kermit\n"); }, false,
                    0},
        ForeignCase{"folder", [](const fs::path& f, pid_t) { fs::create_directories(f); }, false,
                    0},
        // Not followed, so not known to point at a stale lock.
        ForeignCase{"link",
                    [](const fs::path& f, pid_t) {
                        // The target names an ended process, so a search that followed the link
                        // would call the lock stale and take the device.
                        writeFile(f.parent_path() / "elsewhere", pidLine(pidOfAnEndedProcess()));
                        fs::create_symlink(f.parent_path() / "elsewhere", f);
                    },
                    false, 0},
        ForeignCase{"second_folder", asciiLock, true, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// The content is a function so that it is made when the test runs. An id chosen while the cases
// are being registered could belong to a new process by then.
struct StaleCase {
    const char* name;
    std::function<std::string()> content;
};

class StaleLock : public ::testing::TestWithParam<StaleCase> {};

// findLiveLock and acquire must agree that nobody holds the device. The listing afterwards still
// has one name, so the old file was replaced and not kept beside the new one.
TEST_P(StaleLock, IsTakenOver) {
    TempFolder dir;
    const fs::path locks = dir / "locks";
    writeFile(locks / kLockName, GetParam().content());
    EXPECT_FALSE(findLiveLock(kDevice, {locks}));

    DeviceLock lock = DeviceLock::acquire(kDevice, {locks});
    EXPECT_EQ(lock.files(), std::vector<fs::path>{locks / kLockName});
    EXPECT_EQ(readFile(locks / kLockName), pidLine(::getpid()));
    EXPECT_EQ(testing::namesIn(locks), std::vector<std::string>{kLockName});
}

// An empty file names nobody, yet unlike text without an id it counts as stale.
INSTANTIATE_TEST_SUITE_P(
    Contents, StaleLock,
    ::testing::Values(StaleCase{"ended_process", [] { return pidLine(pidOfAnEndedProcess()); }},
                      StaleCase{"ended_process_binary",
                                [] { return binaryPid(pidOfAnEndedProcess()); }},
                      StaleCase{"empty", [] { return std::string(); }},
                      // Our id came back to us after the process that wrote it.
                      StaleCase{"our_own_id", [] { return pidLine(::getpid()); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DeviceLock, AStaleLockAnotherProcessIsTakingOverIsLeftToIt) {
    TempFolder dir;
    const fs::path locks = dir / "locks";
    writeFile(locks / kLockName, pidLine(pidOfAnEndedProcess()));
    // What a Brevant holds while it removes a stale lock to put its own in.
    const int takingOver = ::open((locks / kLockName).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(takingOver, 0);
    // flock belongs to the open file, not to the process, so this descriptor conflicts with one
    // that acquire opens even though both are in the test process. No second process is needed to
    // play the rival.
    ASSERT_EQ(::flock(takingOver, LOCK_EX), 0);

    // The id in the file is that of an ended process, so only the flock can be the reason for this
    // refusal.
    EXPECT_EQ(acquireError(kDevice, {locks}), kAlreadyOpenText);
    EXPECT_EQ(testing::namesIn(locks), std::vector<std::string>{kLockName});

    ::close(takingOver);
    // Closing the only descriptor dropped the flock, and the same stale file can now be taken
    // over.
    EXPECT_EQ(acquireError(kDevice, {locks}), "acquired");
}

TEST(DeviceLock, AKilledHoldersLockIsTakenOverByTheNextProcess) {
    TempFolder dir;
    const fs::path locks = dir / "locks";
    fs::create_directories(locks);
    std::optional<DeviceLock> held; // the child's own copy holds its lock
    // The child fills its own copy of held, and the parent's stays empty. The lock therefore lives
    // in the child alone, and nothing in the parent removes the file when the test ends.
    WaitingChild holder([&] { held = DeviceLock::acquire(kDevice, {locks}); });
    EXPECT_EQ(readFile(locks / kLockName), pidLine(holder.pid()));
    EXPECT_EQ(acquireError(kDevice, {locks}), kAlreadyOpenText);

    // SIGKILL lets no destructor run, so the file stays behind with the dead child's id. Reading
    // how the child ended also means it has been reaped; until then its id would still answer as
    // that of an existing process.
    EXPECT_TRUE(holder.kill(SIGKILL).killedBy(SIGKILL));
    ASSERT_TRUE(fs::exists(locks / kLockName)) << "a killed process removes nothing";

    DeviceLock lock = DeviceLock::acquire(kDevice, {locks});
    EXPECT_EQ(readFile(locks / kLockName), pidLine(::getpid()));
}

TEST(DeviceLock, FoldersThatCannotBeWrittenDoNotStopTheDevice) {
    TempFolder dir;
    writeFile(dir / "a-file", "");
    const fs::path writable = dir / "writable";
    fs::create_directories(writable);
    fs::create_directories(dir / "writable-too");
    // In the first three cases no folder can take a file, and the lock is still granted with an
    // empty list. In the other two the first writable folder gets the file, whatever stands before
    // or after it.
    const struct {
        std::vector<fs::path> folders;
        std::vector<fs::path> files;
    } cases[] = {
        {{dir / "missing"}, {}},
        {{dir / "a-file"}, {}},
        {{}, {}},
        {{dir / "missing", dir / "a-file", writable}, {writable / kLockName}},
        {{writable, dir / "writable-too"}, {writable / kLockName}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.folders));
        // Ends with each round, so the next case finds the writable folder empty again.
        DeviceLock lock = DeviceLock::acquire(kDevice, c.folders);
        EXPECT_EQ(lock.files(), c.files);
        EXPECT_TRUE(testing::namesIn(dir / "writable-too").empty()) << "one folder is enough";
    }
}

TEST(DeviceLock, AFolderOnlyRootMayWriteStillStopsTheDeviceForALiveLockInIt) {
    ASSERT_TRUE(testing::runningAsRoot()) << "the suite runs as root; see unprivileged.h";
    TempFolder dir;
    // The child has to pass through this folder to reach the locks, so others need the right to
    // enter it.
    fs::permissions(dir.path(), fs::perms(0755));
    const fs::path locks = dir / "locks";
    fs::create_directories(locks);
    fs::permissions(locks, fs::perms(0755));
    // The test process is the child's parent: alive, and not the child's to
    // signal.
    writeFile(locks / "LCK..ttyBrevantTest1", pidLine(::getpid()));

    // The child can read the folder but not write to it. For the first device that means a lock
    // without files. For the second the live lock must still count: signalling the parent is
    // refused for lack of rights, and such a refusal shows that the process exists.
    const ChildResult result = testing::runAsUnprivilegedChild([&] {
        DeviceLock lock = DeviceLock::acquire(kDevice, {locks});
        EXPECT_TRUE(lock.files().empty());
        EXPECT_EQ(acquireError("/dev/ttyBrevantTest1", {locks}), kAlreadyOpenText);
    });
    EXPECT_TRUE(result.succeeded()) << result;
    // The child neither left a file of its own nor removed the parent's.
    EXPECT_EQ(testing::namesIn(locks), std::vector<std::string>{"LCK..ttyBrevantTest1"});
}

TEST(DeviceLock, ALinkInTheDeviceFolderIsLockedUnderItsOwnNameAndTheDevicesName) {
    FakeCharger charger;
    TempFolder dir;
    const fs::path locks = dir / "locks";
    fs::create_directories(locks);
    const fs::path dev = dir / "dev";
    const fs::path link = dev / "serial" / "by-id" / "usb-Brevant_Charger-if00";
    fs::create_directories(link.parent_path());
    fs::create_symlink(charger.devicePath(), link);
    const fs::path byLink = locks / "LCK..usb-Brevant_Charger-if00";
    const fs::path byDevice = locks / ptsLockName(charger.devicePath());

    {
        // The third argument is the folder whose links are locked under their own names; the
        // temporary one stands in for "/dev".
        DeviceLock lock = DeviceLock::acquire(link.string(), {locks}, dev);
        // The link's name comes first and the device's second, and both files hold our id. A
        // program that knows the device by either name will then find a lock.
        EXPECT_EQ(lock.files(), (std::vector<fs::path>{byLink, byDevice}));
        EXPECT_EQ(readFile(byLink), pidLine(::getpid()));
        EXPECT_EQ(readFile(byDevice), pidLine(::getpid()));
    }
    EXPECT_TRUE(testing::namesIn(locks).empty());

    // A program that opened the device by its own name keeps it from us.
    WaitingChild other;
    writeFile(byDevice, pidLine(other.pid()));
    // Written out because acquireError does not pass on a device folder.
    try {
        DeviceLock::acquire(link.string(), {locks}, dev);
        ADD_FAILURE() << "acquired";
    } catch (const EPortError& e) {
        EXPECT_EQ(e.message(), kAlreadyOpenText);
    }
    // The link's own name was free, but with the device's name refused no lock for it may stay
    // behind.
    EXPECT_EQ(testing::namesIn(locks), std::vector<std::string>{byDevice.filename().string()});
}

// Named after their links, both locks would be "LCK..port1" and two separate devices would share
// one file.
TEST(DeviceLock, LinksOutsideTheDeviceFolderAreLockedUnderTheirDevicesNameAlone) {
    // Two simulated chargers, each publishing its line as "port1" in a
    // folder of its own: two devices, so two locks that do not collide.
    FakeCharger first;
    FakeCharger second;
    TempFolder dir;
    const fs::path locks = dir / "locks";
    fs::create_directories(locks);
    const fs::path a = dir / "a" / "port1";
    const fs::path b = dir / "b" / "port1";
    fs::create_directories(a.parent_path());
    fs::create_directories(b.parent_path());
    fs::create_symlink(first.devicePath(), a);
    fs::create_symlink(second.devicePath(), b);

    // The links lie outside "/dev", so only the name of the terminal behind each one counts. The
    // two calls below give no device folder and must come to the same names.
    EXPECT_EQ(lockFileNames(a.string(), "/dev"),
              std::vector<std::string>{ptsLockName(first.devicePath())});
    DeviceLock lockA = DeviceLock::acquire(a.string(), {locks});
    DeviceLock lockB = DeviceLock::acquire(b.string(), {locks});
    EXPECT_EQ(lockA.files(), std::vector<fs::path>{locks / ptsLockName(first.devicePath())});
    EXPECT_EQ(lockB.files(), std::vector<fs::path>{locks / ptsLockName(second.devicePath())});
}

TEST(DeviceLock, AnotherUsersStaleLockThatMayNotBeRemovedIsLeftAndNamed) {
    ASSERT_TRUE(testing::runningAsRoot()) << "the suite runs as root; see unprivileged.h";
    TempFolder dir;
    fs::permissions(dir.path(), fs::perms(0755));
    const fs::path locks = dir / "locks";
    fs::create_directories(locks);
    // As /run/lock: anyone may add a file, only its owner may remove it.
    fs::permissions(locks, fs::perms(01777));
    const fs::path stale = locks / kLockName;
    writeFile(stale, pidLine(testing::pidOfAnEndedProcess()));
    // The file must belong to neither root nor the child's user. With the sticky bit on the
    // folder, the child can then read the stale lock but not remove it.
    ASSERT_EQ(::chown(stale.c_str(), kAnotherUser, kAnotherUser), 0);

    const ChildResult result = testing::runAsUnprivilegedChild([&] {
        // The lock is granted without a file of ours, since the stale one occupies the name, and
        // staleLocksInTheWay tells the caller which file that is.
        DeviceLock lock = DeviceLock::acquire(kDevice, {locks});
        EXPECT_TRUE(lock.files().empty());
        EXPECT_EQ(lock.staleLocksInTheWay(), std::vector<fs::path>{stale});
    });
    EXPECT_TRUE(result.succeeded()) << result;
    EXPECT_EQ(testing::namesIn(locks), std::vector<std::string>{kLockName});
}

// Release must look at what the file says now. Neither the remembered path nor the file still
// being the same one proves that the lock is ours.
TEST(DeviceLock, ReleaseLeavesAFileAnotherProcessHasMadeItsOwn) {
    const struct {
        const char* how;
        bool replaced; // a new file, or the same file rewritten
    } cases[] = {{"rewritten", false}, {"replaced", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        TempFolder dir;
        const fs::path locks = dir / "locks";
        fs::create_directories(locks);
        DeviceLock lock = DeviceLock::acquire(kDevice, {locks});
        const fs::path file = locks / kLockName;
        // The parent of the test process has an id that is surely not ours.
        const std::string theirs = pidLine(::getppid());
        if (c.replaced) {
            fs::remove(file);
        }
        writeFile(file, theirs);

        lock.release();
        EXPECT_EQ(readFile(file), theirs);
    }
}

// Starts eight processes at one signal and lets them compete for one lock, first in an empty
// folder and then over a stale file. The second round is the harder one: a racer that judged the
// old file stale must not remove the lock another racer has just put in its place.
TEST(DeviceLock, OfProcessesAcquiringTogetherExactlyOneHoldsTheLock) {
    constexpr int kRacers = 8;
    for (const bool staleBefore : {false, true}) {
        SCOPED_TRACE(staleBefore ? "over a stale lock" : "no lock before");
        TempFolder dir;
        const fs::path locks = dir / "locks";
        fs::create_directories(locks);
        if (staleBefore) {
            writeFile(locks / kLockName, pidLine(pidOfAnEndedProcess()));
        }
        Pipe start;    // closed by the test: all begin at once
        Pipe outcomes; // each racer's id when it won, else 0
        Pipe hold;     // closed by the test: the winner holds the lock till then
        std::vector<pid_t> racers;
        for (int i = 0; i < kRacers; ++i) {
            racers.push_back(testing::startInChild([&] {
                // Each child has copies of the writing ends. A pipe reads as closed only when the
                // last copy is gone, so a child that kept its own would wait for itself and hold
                // up the others too.
                start.closeWriting();
                hold.closeWriting();
                waitForClosing(start);
                // Declared outside the try block so that the winner keeps its lock while it waits
                // on hold below.
                std::optional<DeviceLock> held;
                std::int32_t outcome = 0;
                try {
                    held = DeviceLock::acquire(kDevice, {locks});
                    outcome = ::getpid();
                } catch (const EPortError& e) {
                    ASSERT_EQ(e.message(), kAlreadyOpenText);
                }
                // Four bytes go into a pipe in one piece, so the results of several racers cannot
                // mix.
                ASSERT_EQ(::write(outcomes.writing(), &outcome, sizeof outcome),
                          static_cast<ssize_t>(sizeof outcome));
                // The winner must not let go before every racer has tried. Otherwise a late racer
                // would find the lock free and there would be two winners, one after the other.
                waitForClosing(hold);
            }));
        }
        // The parent's copy is the last one once the children have closed theirs, so this sets
        // them all off.
        start.closeWriting();
        outcomes.closeWriting();

        std::vector<pid_t> winners;
        std::int32_t outcome = 0;
        // The count ends the loop, not the end of the pipe: the racers keep their writing ends
        // while they wait on hold, so a ninth read would block.
        for (int i = 0;
             i < kRacers && ::read(outcomes.reading(), &outcome, sizeof outcome) == sizeof outcome;
             ++i) {
            if (outcome != 0) {
                winners.push_back(outcome);
            }
        }
        EXPECT_EQ(winners.size(), 1u);
        if (winners.size() == 1) {
            // The file has to name the racer that reported success, and not one that was refused.
            EXPECT_EQ(readFile(locks / kLockName), pidLine(winners.front()));
        }
        EXPECT_EQ(testing::namesIn(locks), std::vector<std::string>{kLockName});

        // Only now may the winner go on; its lock ends with the child's function. The children
        // have to be waited for before the folder is looked at again, or the file might still be
        // there.
        hold.closeWriting();
        for (const pid_t racer : racers) {
            const ChildResult result = testing::waitForChild(racer);
            EXPECT_TRUE(result.succeeded()) << result;
        }
        EXPECT_TRUE(testing::namesIn(locks).empty()) << "the winner removes its lock as it ends";
    }
}

} // namespace
} // namespace brevant
