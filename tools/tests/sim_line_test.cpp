// The simulator's line: a pseudo-terminal behind a link that outlives it.

#include "charger_sim/sim_line.h"
#include "runtime_dir_set.h"
#include "testing/temp_folder.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace brevant::sim {
namespace {

namespace fs = std::filesystem;
using testing::RuntimeDirSet;
using testing::TempFolder;

// Looks at the entry itself and does not follow it. A link whose terminal is gone still counts as
// present, where a plain exists() would miss a link left behind.
bool present(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

// Whether this process has `device` open, under any descriptor: the monitor
// refuses a terminal another process holds.
bool heldHere(const std::string& device) {
    struct stat wanted {};
    if (::stat(device.c_str(), &wanted) != 0) {
        return false;
    }
    // Each entry is followed to what it has open and compared by device number, so the name it was
    // opened under does not matter. The master end is a different device and does not count.
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        struct stat held {};
        if (::stat(entry.path().c_str(), &held) == 0 && S_ISCHR(held.st_mode) &&
            held.st_rdev == wanted.st_rdev) {
            return true;
        }
    }
    return false;
}

// Opens the terminal as the monitor does; closes it at the end.
class MonitorSide {
  public:
    // O_NOCTTY keeps the terminal from becoming the test's controlling one. A failed open leaves
    // -1, which the tests check before going on.
    explicit MonitorSide(const std::string& path)
        : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {}
    ~MonitorSide() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    // A copy would close the same descriptor twice.
    MonitorSide(const MonitorSide&) = delete;
    MonitorSide& operator=(const MonitorSide&) = delete;
    int fd() const { return fd_; }

  private:
    int fd_;
};

// A monitor opening the line by its link finds a raw terminal, and a frame
// written at the master end reaches it whole.
void expectAMonitorOnTheLinkToGetFrames(const SimLine& line, const std::string& link) {
    // A fatal assertion here leaves only this function; the calling test goes on.
    MonitorSide monitor(link);
    ASSERT_GE(monitor.fd(), 0);
    EXPECT_TRUE(line.monitorHasItOpen());
    termios tio{};
    ASSERT_EQ(::tcgetattr(monitor.fd(), &tio), 0);
    // With ICANON set a read would wait for a whole line, and with ECHO set the frame would be
    // sent back to the simulator.
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO), 0u);
    const char frame[] = "I1234\r";
    // The terminating zero is not sent: six bytes go out, and six are expected at the other end.
    ASSERT_EQ(::write(line.master(), frame, sizeof frame - 1),
              static_cast<ssize_t>(sizeof frame - 1));
    // Zeroed and larger than the frame, so the bytes read end as a C string.
    char got[16] = {};
    pollfd p{monitor.fd(), POLLIN, 0};
    // Waits up to 5 s for the frame. The descriptor does not block, so reading at once could fail
    // before the bytes have arrived.
    ASSERT_EQ(::poll(&p, 1, 5000), 1);
    ASSERT_EQ(::read(monitor.fd(), got, sizeof got), static_cast<ssize_t>(sizeof frame - 1));
    EXPECT_EQ(std::string(got), frame);
}

class SimLineTest : public ::testing::Test {
  protected:
    // The members are set up before this body runs, so the variable names the folder shortly
    // before it exists. That is enough, as the tests make their lines later.
    SimLineTest() { fs::create_directories(folder / "run"); }

    // Must stay above runtimeDir, which is built from it. Members go in reverse order, so the
    // variable is restored before the folder is removed.
    TempFolder folder;
    RuntimeDirSet runtimeDir{folder / "run"};
};

// With no link given, the line makes a folder of its own under the runtime folder and names the
// link after its number, here port7. Leaving the inner block destroys the line, which must take
// both away.
TEST_F(SimLineTest, LinksAPrivateFolderOfTheRuntimeDirToARawTerminalItDoesNotHold) {
    fs::path link;
    fs::path privateFolder;
    {
        SimLine line(7, {});
        link = line.link();
        privateFolder = link.parent_path();
        EXPECT_EQ(link.filename(), "port7");
        EXPECT_EQ(privateFolder.parent_path(), folder / "run");
        EXPECT_EQ(privateFolder.filename().string().rfind("charger-sim-", 0), 0u) << link;
        ASSERT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(fs::read_symlink(link), line.device());
        EXPECT_EQ(line.device().rfind("/dev/pts/", 0), 0u) << line.device();
        // Asked before the monitor below opens the terminal in this same process, which would make
        // the answer true.
        EXPECT_FALSE(heldHere(line.device()));

        MonitorSide monitor(link);
        ASSERT_GE(monitor.fd(), 0);
        termios tio{};
        ASSERT_EQ(::tcgetattr(monitor.fd(), &tio), 0);
        EXPECT_EQ(tio.c_lflag & (ICANON | ECHO), 0u);
        // With OPOST off, bytes written on the monitor's side are not rewritten, for instance a
        // line feed into CR and LF.
        EXPECT_EQ(tio.c_oflag & OPOST, 0u);
    }
    EXPECT_FALSE(present(link));
    EXPECT_FALSE(present(privateFolder));
}

TEST_F(SimLineTest, FallsBackToTmpWhenTheRuntimeDirCannotTakeTheFolder) {
    // Overrides the fixture's setting for this test and puts it back at the end.
    RuntimeDirSet missing{folder / "no-such-folder"};
    SimLine line(3, {});
    EXPECT_EQ(fs::path(line.link()).parent_path().parent_path(), "/tmp");
    EXPECT_TRUE(fs::is_symlink(line.link()));
}

// With a link of the caller's choosing no private folder is made, and only the link is removed,
// not the folder it stands in.
TEST_F(SimLineTest, AGivenLinkIsMadeThereAndRemovedWithoutAFolder) {
    const fs::path link = folder / "board";
    {
        SimLine line(1, link.string());
        EXPECT_EQ(line.link(), link.string());
        EXPECT_EQ(fs::read_symlink(link), line.device());
    }
    EXPECT_FALSE(present(link));
    EXPECT_TRUE(fs::is_directory(folder.path()));
    EXPECT_TRUE(fs::is_empty(folder / "run"));
}

TEST_F(SimLineTest, AGivenPathThatExistsIsLeftAlone) {
    const struct {
        const char* what;
        std::function<void(const fs::path&)> make;
    } cases[] = {
        {"a file", [](const fs::path& p) { testing::writeFile(p, "the user's"); }},
        {"a link", [](const fs::path& p) { fs::create_symlink("/dev/null", p); }},
    };
    // Both cases use the same path, so each has to clear it for the next. The link's target
    // exists, and it must neither be replaced nor be followed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path path = folder / "taken";
        c.make(path);
        try {
            SimLine line(1, path.string());
            ADD_FAILURE() << "made a line over " << c.what;
        } catch (const LineError& e) {
            // The refusal must give its reason; a line that failed for some other cause would not
            // do.
            EXPECT_NE(std::string(e.what()).find("exists already"), std::string::npos) << e.what();
        }
        EXPECT_TRUE(present(path));
        if (fs::is_symlink(path)) {
            EXPECT_EQ(fs::read_symlink(path), "/dev/null");
        } else {
            EXPECT_EQ(testing::readFile(path), "the user's");
        }
        // Removes the link itself in the second case, not what it points to.
        fs::remove(path);
    }
}

TEST_F(SimLineTest, UnplugHangsUpAndTakesTheLinkAwayUntilPluggedInUnderAnotherTerminal) {
    SimLine line(2, {});
    const std::string link = line.link();
    const std::string first = line.device();
    {
        // The monitor stays open across the unplugging, because only an open descriptor can see
        // the hang-up.
        MonitorSide monitor(link);
        ASSERT_GE(monitor.fd(), 0);
        EXPECT_TRUE(line.monitorHasItOpen());

        line.unplug();
        EXPECT_FALSE(line.plugged());
        EXPECT_FALSE(present(link));
        EXPECT_TRUE(line.device().empty());
        // The monitor's side sees the line hang up.
        pollfd p{monitor.fd(), POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, 5000), 1);
        // poll reports POLLHUP although only POLLIN was asked for.
        EXPECT_NE(p.revents & POLLHUP, 0);
    }

    // The link's path stays the same while the terminal behind it is another, so a monitor can
    // come back by the name it knows.
    line.plugIn();
    ASSERT_TRUE(line.plugged());
    EXPECT_NE(line.device(), first);
    EXPECT_EQ(line.device().rfind("/dev/pts/", 0), 0u) << line.device();
    EXPECT_EQ(fs::read_symlink(link), line.device());
    // Only the link is left in the private folder: no half-made link.
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(link).parent_path()),
                            fs::directory_iterator()),
              1);
    EXPECT_FALSE(heldHere(line.device()));
    EXPECT_FALSE(line.monitorHasItOpen());
    // The new terminal must be raw as well and carry frames, not merely exist.
    expectAMonitorOnTheLinkToGetFrames(line, link);
}

// Whether the terminal behind `path` is exclusive now (root is let in all
// the same, and may ask).
bool exclusive(const std::string& path) {
    MonitorSide look(path);
    int flag = 0;
    return look.fd() >= 0 && ::ioctl(look.fd(), TIOCGEXCL, &flag) == 0 && flag != 0;
}

// The same call must give both answers: false while a monitor has the terminal open, leaving
// device and link as they were, and true once it has closed, with the link then leading to a new
// terminal.
TEST_F(SimLineTest, RenewAfterTheMonitorLeftPutsAFreshTerminalBehindTheLink) {
    SimLine line(4, {});
    const std::string link = line.link();
    const std::string first = line.device();
    {
        // A monitor that is killed never clears its exclusive flag.
        MonitorSide monitor(link);
        ASSERT_GE(monitor.fd(), 0);
        ASSERT_EQ(::ioctl(monitor.fd(), TIOCEXCL), 0);
        // While it is open the terminal stays.
        EXPECT_FALSE(line.renew());
        EXPECT_EQ(line.device(), first);
        EXPECT_EQ(fs::read_symlink(link), first);
    }
    ASSERT_TRUE(exclusive(link)) << "the flag outlives the monitor's close";

    ASSERT_TRUE(line.renew());
    EXPECT_NE(line.device(), first);
    EXPECT_EQ(line.device().rfind("/dev/pts/", 0), 0u) << line.device();
    EXPECT_EQ(fs::read_symlink(link), line.device());
    EXPECT_FALSE(exclusive(link));
    // Only the link is left in the private folder, and the line is not held
    // here but by its master end.
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(link).parent_path()),
                            fs::directory_iterator()),
              1);
    EXPECT_FALSE(heldHere(line.device()));
    expectAMonitorOnTheLinkToGetFrames(line, link);
}

} // namespace
} // namespace brevant::sim
