// The port list: which numbered devices are offered, found without opening
// any of them.

#include "seriallink/device_lock.h"
#include "seriallink/port_offers.h"
#include "store/port_store.h"
#include "testing/fake_charger.h"
#include "testing/temp_folder.h"
#include "testing/unprivileged.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brevant {
namespace {

using testing::FakeCharger;
using testing::TempFolder;

class PortOffers : public ::testing::Test {
  protected:
    PortOffers() { std::filesystem::create_directories(dir / "lock"); }

    std::vector<int> offeredNumbers() {
        std::vector<int> numbers;
        for (const auto& offer : offeredPorts(table)) {
            numbers.push_back(offer.number);
        }
        return numbers;
    }

    TempFolder dir;
    MemoryPortStore store;
    PortTable table{store, DeviceFolders::under(dir.path())};
};

TEST_F(PortOffers, OnlyPresentCharacterDevicesThatNobodyElseHasAreOffered) {
    FakeCharger free;
    FakeCharger locked;
    // Gone under a name of its own: the kernel gives a closed pseudo-terminal's
    // number to the next one opened, often another test's at once.
    FakeCharger gone(dir / "by-id" / "gone-board");
    testing::writeFile(dir / "plain-file", "");
    testing::writeFile(dir / "lock" / lockFileName(locked.devicePath()), lockFileText(::getppid()));
    table.pin(2, free.devicePath());
    table.pin(3, locked.devicePath());
    table.pin(4, gone.stablePath());
    table.pin(6, (dir / "plain-file").string());
    table.pin(9, (dir / "never-there").string());
    gone.unplug();
    EXPECT_EQ(offeredNumbers(), std::vector<int>{2});
}

TEST_F(PortOffers, ADeviceTheUserMayNotOpenIsOfferedWithWhatToDo) {
    FakeCharger charger;
    table.pin(1, charger.devicePath());
    struct stat before {};
    ASSERT_EQ(::stat(charger.devicePath().c_str(), &before), 0);
    // Only its owner (root here) may open it, or its group.
    ASSERT_EQ(::chmod(charger.devicePath().c_str(), 0660), 0);
    auto check = [&] {
        const auto offers = offeredPorts(table);
        ASSERT_EQ(offers.size(), 1u);
        EXPECT_EQ(offers[0].number, 1);
        EXPECT_EQ(offers[0].problem.rfind("permission denied", 0), 0u) << offers[0].problem;
    };
    if (testing::runningAsRoot()) {
        const auto child = testing::runAsUnprivilegedChild(check);
        EXPECT_TRUE(child.succeeded()) << child;
    } else {
        ASSERT_EQ(::chmod(charger.devicePath().c_str(), 0), 0);
        check();
    }
    ::chmod(charger.devicePath().c_str(), before.st_mode & 07777);
}

} // namespace
} // namespace brevant
