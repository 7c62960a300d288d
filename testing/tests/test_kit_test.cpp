// The test kit itself: a test's temporary folder must give the environment
// back as it found it and leave nothing behind, and the fake charger's
// device must look free to Brevant and vanish when unplugged. (No Qt
// application and no thread here: one case forks.)

#include "seriallink/serial_device.h"
#include "store/registry_file.h"
#include "testing/fake_charger.h"
#include "testing/manual_time.h"
#include "testing/run_in_child.h"
#include "testing/temp_folder.h"
#include "testing/unprivileged.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace brevant {
namespace {

using testing::FakeCharger;
using testing::TempFolder;

// Copies the value, since a later setenv may invalidate the pointer getenv returned. nullopt means
// the variable isn't set, which differs from set but empty.
std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

void setVariable(const char* name, const std::optional<std::string>& value) {
    if (value) {
        ::setenv(name, value->c_str(), 1);
    } else {
        ::unsetenv(name);
    }
}

struct EnvironmentCase {
    const char* name;
    std::optional<std::string> before; // nullopt: not set at all
};

// Runs each case from a known environment: SetUp keeps the process's own values, in the order of
// kNames, and puts the case's in their place; TearDown puts them back by the same index.
class TempFolderEnvironment : public ::testing::TestWithParam<EnvironmentCase> {
  protected:
    void SetUp() override {
        for (const char* name : kNames) {
            saved_.push_back(variable(name));
            setVariable(name, GetParam().before);
        }
    }
    void TearDown() override {
        for (std::size_t i = 0; i < saved_.size(); ++i) {
            setVariable(kNames[i], saved_[i]);
        }
    }

    static constexpr const char* kNames[] = {"XDG_CONFIG_HOME", "XDG_DATA_HOME"};

  private:
    std::vector<std::optional<std::string>> saved_;
};

TEST_P(TempFolderEnvironment, PointsIntoTheFolderForItsLifeAndThenGivesTheOldValuesBack) {
    {
        TempFolder folder;
        EXPECT_EQ(variable("XDG_CONFIG_HOME"), folder.configHome().string());
        EXPECT_EQ(variable("XDG_DATA_HOME"), folder.dataHome().string());
        EXPECT_TRUE(std::filesystem::is_directory(folder.configHome()));
        EXPECT_TRUE(std::filesystem::is_directory(folder.dataHome()));
        // The program finds its settings where the folder says they are.
        EXPECT_EQ(settingsFilePath(), folder.settingsFile());
        {
            // A nested folder saves the outer folder's paths as the old values, so its end must
            // bring those back, not the values from before both.
            TempFolder inner;
            EXPECT_EQ(variable("XDG_CONFIG_HOME"), inner.configHome().string());
        }
        EXPECT_EQ(variable("XDG_CONFIG_HOME"), folder.configHome().string());
    }
    // Compares optionals: in the Unset case the variable must be absent again, and an empty string
    // would fail.
    EXPECT_EQ(variable("XDG_CONFIG_HOME"), GetParam().before);
    EXPECT_EQ(variable("XDG_DATA_HOME"), GetParam().before);
}

INSTANTIATE_TEST_SUITE_P(
    Before, TempFolderEnvironment,
    ::testing::Values(EnvironmentCase{"Unset", std::nullopt},
                      EnvironmentCase{"Set", std::string("/home/someone/elsewhere")}),
    [](const ::testing::TestParamInfo<EnvironmentCase>& info) { return info.param.name; });

TEST(TempFolder, IsRemovedWithEverythingInItAlsoAFolderWithoutWritePermission) {
    // Root would remove a folder without write permission anyway: the
    // removal runs as an ordinary user.
    const auto check = [] {
        std::filesystem::path path;
        {
            TempFolder folder;
            path = folder.path();
            folder.writeSettings("REGEDIT4\n");
            EXPECT_EQ(folder.readSettings(), "REGEDIT4\n");
            testing::writeFile(folder / "locked" / "inside" / "file", "bytes");
            // Without write permission on a folder its entries cannot be removed. Two such
            // folders, one in the other, make the cleanup restore the permission at both levels.
            const auto readOnly =
                std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec;
            std::filesystem::permissions(folder / "locked" / "inside", readOnly);
            std::filesystem::permissions(folder / "locked", readOnly);
        }
        EXPECT_FALSE(std::filesystem::exists(path));
    };
    // Either way a child runs the check. Giving up root cannot be undone, so the test process must
    // not do it itself; the folder is created after the switch, so the ordinary user owns it.
    const testing::ChildResult child = testing::runningAsRoot()
                                           ? testing::runAsUnprivilegedChild(check)
                                           : testing::runInChild(check);
    EXPECT_TRUE(child.succeeded()) << child;
}

TEST(FakeChargerDevice, IsFreeForBrevantAndGoneOnceUnplugged) {
    FakeCharger charger;
    const std::string path = charger.devicePath();
    // Nobody else holds the device, so Brevant's exclusive open succeeds
    // twice in a row: the first one let go of it entirely.
    EXPECT_NO_THROW(SerialDevice::open(path));
    EXPECT_NO_THROW(SerialDevice::open(path));
    charger.unplug();
    EXPECT_FALSE(charger.pluggedIn());
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(ManualTime, RunsEachTimerAtItsMomentInOrderAndOnlyWhenMovedOn) {
    using std::chrono::milliseconds;
    testing::ManualTime time;
    std::vector<std::pair<std::string, std::int64_t>> runs;
    // Notes the clock as each action sees it, so the expected times show that time stops at every
    // due moment rather than jumping to the end of advance().
    auto seen = [&](const char* name) { runs.emplace_back(name, time.monotonicMs()); };
    auto every300 = time.timer([&] { seen("every300"); });
    auto once500 = time.timer([&] { seen("once500"); }, true);
    // Held out here because the timer must outlive the action that creates it: it runs 50 ms after
    // that action.
    std::unique_ptr<Timer> startedLater;
    std::unique_ptr<Timer> self;
    // Started by another timer's action, and one that ends itself.
    auto starter = time.timer(
        [&] {
            seen("starter");
            startedLater = time.timer([&] { seen("later"); }, true);
            startedLater->start(milliseconds(50));
        },
        true);
    self = time.timer([&] {
        seen("self");
        // Destroys the timer while its own action runs. It is a repeating one, so without this it
        // would run again at 400 ms.
        self.reset();
    });
    // Started out of due order, so running them in the order of starting would give a different
    // list.
    every300->start(milliseconds(300));
    once500->start(milliseconds(500));
    starter->start(milliseconds(100));
    self->start(milliseconds(200));
    const std::int64_t t0 = time.monotonicMs();
    const std::int64_t unix0 = time.unixMs();
    EXPECT_TRUE(runs.empty()) << "nothing runs until the test moves time on";

    // One step crosses all the due moments. The starter runs at 100 and starts a 50 ms timer,
    // which must still fit in at 150, before the one due at 200; the repeating one is next due at
    // 1200, beyond the end.
    time.advance(milliseconds(1000));
    const std::vector<std::pair<std::string, std::int64_t>> expected = {
        {"starter", t0 + 100},  {"later", t0 + 150},   {"self", t0 + 200},
        {"every300", t0 + 300}, {"once500", t0 + 500}, {"every300", t0 + 600},
        {"every300", t0 + 900}};
    EXPECT_EQ(runs, expected);
    EXPECT_EQ(time.monotonicMs(), t0 + 1000);
    EXPECT_EQ(time.unixMs(), unix0 + 1000);
    EXPECT_EQ(self, nullptr);
    EXPECT_EQ(time.activeTimers(), 1u) << "only the repeating one is left";
    // Unstopped, it would run at 1200, 1500 and 1800 within the second step.
    every300->stop();
    time.advance(milliseconds(1000));
    EXPECT_EQ(runs.size(), expected.size());
}

} // namespace
} // namespace brevant
