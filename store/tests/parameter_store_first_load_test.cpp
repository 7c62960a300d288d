// The first load's write-backs, gathered into one update: the same file as
// when each was its own update, and nothing of the file lost to a crash.

#include "common/errors.h"
#include "parameter_store_fixture.h"
#include "store/parameter_store.h"
#include "store/registry_file.h"
#include "testing/run_in_child.h"
#include "testing/temp_folder.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <utility>

namespace brevant {
namespace {

using testing::TempFolder;
using namespace parameter_store_test;

// What a load wrote before its write-backs were gathered: every parameter
// read and written back as its own update. Also what ended the load, if
// anything did.
struct LoadResult {
    std::string file;
    std::string error;
};

LoadResult loadWithSingleWrites(const std::filesystem::path& file, const std::string& start) {
    if (!start.empty()) {
        testing::writeFile(file, start);
    }
    ParameterStore single(file, "\\Software\\Brevant");
    ChargeParameters parameters;
    LoadResult result;
    try {
        loadChargeParameters(std::as_const(single), [&](const ParameterInfo& info, double value) {
            setParameterValue(parameters, info, value);
            writeChargeParameter(single, parameters, info);
        });
    } catch (const ERegistryException& e) {
        result.error = e.message();
    }
    result.file = testing::readFile(file);
    return result;
}

const std::string kOtherKeys = "REGEDIT4\n\n"
                               "[HKEY_CURRENT_USER\\Software\\Brevant\\Ports]\n"
                               "\"COM1\"=\"/dev/serial/by-id/usb-FTDI-port0\"\n\n"
                               "[HKEY_CURRENT_USER\\Software\\Brevant\\Log]\n"
                               "\"Enabled\"=dword:00000001\n"
                               "\"Folder\"=\"/home/me/charges\"\n\n"
                               "[HKEY_CURRENT_USER\\Software\\Brevant\\Mqtt]\n"
                               "\"Url\"=\"mqtt://broker:1883/charger\"\n\n";

// The start-up's files: none yet, other keys only, some parameters stored
// (one in its own type, one as text), the product key alone, a value that
// ends the load.
class ParameterStoreGatheredLoad : public ParameterStoreTest,
                                   public ::testing::WithParamInterface<std::string> {};

TEST_P(ParameterStoreGatheredLoad, WritesTheFileTheSingleWritesWrote) {
    const std::string start = GetParam();
    const LoadResult expected =
        loadWithSingleWrites(dir.configHome() / "single" / "Brevant.reg", start);
    if (!start.empty()) {
        dir.writeSettings(start);
    }
    ParameterStore opened(settingsFilePath(), "\\Software\\Brevant");
    std::string error;
    try {
        loadWritingBack(opened, parameters);
    } catch (const ERegistryException& e) {
        error = e.message();
    }
    EXPECT_EQ(error, expected.error);
    EXPECT_EQ(dir.readSettings(), expected.file);
    if (start.empty()) {
        EXPECT_EQ(expected.file, kDefaultFile);
    }
}

INSTANTIATE_TEST_SUITE_P(
    StartingFiles, ParameterStoreGatheredLoad,
    ::testing::Values("", kOtherKeys,
                      kOtherKeys + "[HKEY_CURRENT_USER\\Software\\Brevant\\Voltage]\n"
                                   "\"Vmax\"=hex:00,00,00,00,00,00,12,40\n\n"
                                   "[HKEY_CURRENT_USER\\Software\\Brevant\\Other]\n"
                                   "\"ADCmax\"=\"4095\"\n\n",
                      "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Brevant]\n\n",
                      // Ends the load at Vfull: the five before it are written.
                      kOtherKeys + "[HKEY_CURRENT_USER\\Software\\Brevant\\Voltage]\n"
                                   "\"Vfull\"=\"4.2\"\n\n"));

// Killed halfway through the first load, Brevant leaves the file as it was:
// the other keys, and no parameter yet. The next load writes them all.
TEST(ParameterStoreFirstLoad, KilledHalfwayLeavesTheFileAsItWas) {
    TempFolder dir;
    dir.writeSettings(kOtherKeys);
    const testing::ChildResult child = testing::runInChild(
        [&] {
            ParameterStore store(dir.settingsFile(), "\\Software\\Brevant");
            ChargeParameters parameters;
            int loaded = 0;
            loadChargeParameters(store, [&](const ParameterInfo& info, double value) {
                setParameterValue(parameters, info, value);
                writeChargeParameter(store, parameters, info);
                if (++loaded == 9) {
                    ::raise(SIGKILL);
                }
            });
        },
        std::chrono::seconds(10));
    ASSERT_TRUE(child.killedBy(SIGKILL)) << child;
    EXPECT_EQ(dir.readSettings(), kOtherKeys);

    ParameterStore store(dir.settingsFile(), "\\Software\\Brevant");
    ChargeParameters parameters;
    loadWritingBack(store, parameters);
    EXPECT_EQ(dir.readSettings(),
              loadWithSingleWrites(dir.configHome() / "single" / "Brevant.reg", kOtherKeys).file);
}

} // namespace
} // namespace brevant
