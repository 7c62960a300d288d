// A monitor killed while it reads the simulated charger leaves the terminal
// exclusive (TIOCEXCL: it never got to clear it), and a pseudo-terminal in
// that state lets no one but root in while the simulator holds its other
// end. The next monitor, started by the same port number, is let in all the
// same: the simulator has put a fresh terminal behind its link.
//
// Every process here is an ordinary user's, as on a desktop: the simulator,
// the monitor that is killed and the one started after it (root would be let
// in and hide the fault). The monitors are forked, so this process makes no
// Qt object; each monitor makes its own in its child.

#include "common/steady_clock.h"
#include "runtime_dir_set.h"
#include "seriallink/frame_extraction.h"
#include "seriallink/port_table.h"
#include "seriallink/serial_port.h"
#include "store/registry_port_store.h"
#include "testing/charger_sim_process.h"
#include "testing/event_loop.h"
#include "testing/run_in_child.h"
#include "testing/temp_folder.h"
#include "testing/unprivileged.h"
#include "testing/waiting_child.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>

namespace brevant {
namespace {

namespace fs = std::filesystem;
using testing::ChargerSimProcess;
using testing::ChildResult;
using testing::readFile;
using testing::RuntimeDirSet;
using testing::TempFolder;
using testing::UnprivilegedUser;
using testing::WaitingChild;

constexpr int kPort = 7;

// The user every process of the test runs as: `nobody` when the suite runs
// as root, else the suite's own.
std::optional<UnprivilegedUser> ordinaryUser() {
    if (testing::runningAsRoot()) {
        return testing::unprivilegedUser();
    }
    return std::nullopt;
}

void becomeOrdinaryUser() {
    if (testing::runningAsRoot()) {
        testing::becomeUnprivileged();
    }
}

// Where a link points; empty when there is none.
std::string targetOf(const fs::path& link) {
    std::error_code ec;
    return fs::read_symlink(link, ec).string();
}

bool isTerminal(const std::string& device) {
    return device.rfind("/dev/pts/", 0) == 0;
}

std::size_t countOf(const std::string& text, const std::string& line) {
    std::size_t count = 0;
    for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) {
        ++count;
    }
    return count;
}

// Waits without an event loop, which this process must not have (it forks).
bool eventually(const std::function<bool()>& condition) {
    const auto giveUp = std::chrono::steady_clock::now() + testing::kHangLimit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= giveUp) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Brevant's serial port in a monitor's child, on a Qt application of the
// child's own.
class Monitor {
  public:
    explicit Monitor(const TempFolder& folder)
        : store_(folder.settingsFile()), table_(store_, DeviceFolders::under(folder.path())),
          port_(table_, extraction_, folder / "monitor") {
        extraction_.add(kStartFrameFormat, [this](std::span<const std::uint8_t>) { ++starts_; });
    }

    // As Start does it: close, the port number, open (which raises the
    // error the user would see).
    void start() {
        port_.close();
        port_.setPortNumber(kPort);
        port_.open();
    }
    bool waitForStartFrame() {
        return testing::waitFor([&] { return starts_ > 0; });
    }

  private:
    struct Application {
        Application() { testing::ensureCoreApplication(); }
    } application_; // before everything that needs it
    RegistryPortStore store_;
    PortTable table_;
    FrameExtraction extraction_{steadyClockMilliseconds};
    SerialPort port_;
    int starts_ = 0;
};

TEST(ChargerSimKilledReader, TheNextMonitorOpensThePortThatAKilledOneHeldExclusively) {
    TempFolder folder;
    for (const char* name : {"run", "lock", "monitor"}) {
        fs::create_directories(folder / name);
    }
    RuntimeDirSet runtimeDir{folder / "run"};
    const std::optional<UnprivilegedUser> user = ordinaryUser();
    if (user) {
        fs::permissions(folder.path(), fs::perms(0755));
        for (const fs::path& own :
             {folder.configHome(), folder / "run", folder / "lock", folder / "monitor"}) {
            ASSERT_EQ(::chown(own.c_str(), user->uid, user->gid), 0) << own;
        }
    }
    const fs::path log = folder / "charger-sim.out";
    ChargerSimProcess sim({"--port", std::to_string(kPort), "--rate", "200", "--speed", "400"}, log,
                          {}, user);
    ASSERT_TRUE(sim.started());
    RegistryPortStore store(folder.settingsFile());
    PortTable table(store, DeviceFolders::under(folder.path()));
    std::string link;
    ASSERT_TRUE(eventually([&] {
        link = table.devicePath(kPort).value_or("");
        return isTerminal(targetOf(link));
    })) << readFile(log);
    const std::string first = targetOf(link);

    {
        // Killed while it holds the port, charging: its close never runs.
        WaitingChild killed([&] {
            becomeOrdinaryUser();
            auto* monitor = new Monitor(folder); // held until the kill
            monitor->start();
            if (!monitor->waitForStartFrame()) {
                throw std::runtime_error("no StartFrame came");
            }
        });
        EXPECT_TRUE(killed.kill(SIGKILL).killedBy(SIGKILL));
    }
    // The simulator saw it go and waits for the next one.
    const std::string waiting = "charger-sim: waiting for the monitor to open port 7\n";
    ASSERT_TRUE(eventually([&] { return countOf(readFile(log), waiting) >= 2; })) << readFile(log);
    const std::string fresh = targetOf(link);

    const ChildResult next = testing::runInChild(
        [&] {
            becomeOrdinaryUser();
            Monitor monitor(folder);
            monitor.start();
            EXPECT_TRUE(monitor.waitForStartFrame());
        },
        std::chrono::seconds(60));
    EXPECT_TRUE(next.succeeded()) << next << "\n" << readFile(log);

    // The same port number and link as before, another terminal behind it.
    EXPECT_EQ(table.devicePath(kPort), link);
    EXPECT_TRUE(isTerminal(fresh)) << fresh;
    EXPECT_NE(fresh, first);
    EXPECT_EQ(sim.stop(), 0);
    const std::string output = readFile(log);
    EXPECT_EQ(countOf(output, "charger-sim: StartFrame sent, charging\n"), 2u) << output;
    EXPECT_NE(output.find("charger-sim: the monitor closed the port\n"
                          "charger-sim: the link names a fresh terminal now: " +
                          fresh + "\n" + waiting),
              std::string::npos)
        << output;
    EXPECT_FALSE(table.devicePath(kPort));
}

} // namespace
} // namespace brevant
