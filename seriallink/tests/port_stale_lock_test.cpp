// A port opened where another user's stale lock file is in the way (a
// sticky lock folder lets only its owner remove it): the device is used
// without that file, and the user is told once, not at every opening.
//
// In an unprivileged child, as root removes any file; the child makes its
// own Qt objects, after the fork.

#include "lock_file_text.h"
#include "port_on_fake_charger.h"
#include "testing/device_holder.h"
#include "testing/run_in_child.h"
#include "testing/unprivileged.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brevant {
namespace {

namespace fs = std::filesystem;
using lock_testing::pidLine;

TEST(PortStaleLock, AnotherUsersStaleLockIsToldOnceAndTheDeviceIsStillHeldAlone) {
    ASSERT_TRUE(testing::runningAsRoot()) << "the suite runs as root; see unprivileged.h";
    port_testing::PortOnFakeCharger set;
    fs::permissions(set.dir.path(), fs::perms(0755));
    const fs::path locks = set.dir / "lock";
    fs::permissions(locks, fs::perms(01777));
    const fs::path stale =
        locks / ("LCK..pts_" + fs::path(set.charger.devicePath()).filename().string());
    testing::writeFile(stale, pidLine(testing::pidOfAnEndedProcess()));
    constexpr uid_t kAnotherUser = 1;
    ASSERT_EQ(::chown(stale.c_str(), kAnotherUser, kAnotherUser), 0);
    // The line and the trace folder, for the child's user.
    ASSERT_EQ(::chmod(set.charger.devicePath().c_str(), 0666), 0);
    fs::permissions(set.dir.path(), fs::perms(0777));

    const testing::ChildResult result = testing::runAsUnprivilegedChild([&] {
        int argc = 1;
        char name[] = "port_stale_lock";
        char* argv[] = {name, nullptr};
        QCoreApplication app(argc, argv);
        std::vector<LinkEvent> events;
        set.port.setLinkEvents([&](const LinkEvent& event) { events.push_back(event); });
        for (int opening = 0; opening < 2; ++opening) {
            set.port.open();
            ASSERT_TRUE(set.port.isOpen());
            set.port.close();
        }
        ASSERT_EQ(events.size(), 1u) << "told once a device";
        EXPECT_EQ(events[0].kind, LinkEvent::Kind::StaleLockInTheWay);
        EXPECT_EQ(events[0].device, set.charger.devicePath());
        EXPECT_EQ(events[0].staleLock, stale.string());
    });
    EXPECT_TRUE(result.succeeded()) << result;
    EXPECT_TRUE(fs::exists(stale)) << "not ours to remove";
}

} // namespace
} // namespace brevant
