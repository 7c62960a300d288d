/*
 * Checks which broker address and password file are read from the registry file, and that unusable
 * input gives empty settings instead of an exception. It rewrites one file with good, mistyped and
 * broken content in turn, and ends with a file that does not exist.
 */
#include "store/mqtt_settings.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

namespace brevant {
namespace {

using testing::TempFolder;
using testing::writeFile;

TEST(MqttSettings, ReadsTheBrokerAndThePasswordFileAndIgnoresWhatIsNoText) {
    TempFolder temp;
    const auto file = temp / "Brevant.reg";
    writeFile(file, "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Brevant\\Mqtt]\n"
                    "\"Url\"=\"mqtts://rack7@broker.lab\"\n"
                    "\"PasswordFile\"=\"/etc/brevant/mqtt-password\"\n");
    MqttSettings read = readMqttSettings(file);
    EXPECT_EQ(read.url, "mqtts://rack7@broker.lab");
    EXPECT_EQ(read.passwordFile, std::filesystem::path("/etc/brevant/mqtt-password"));

    writeFile(file, "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Brevant\\Mqtt]\n"
                    "\"Url\"=dword:00000001\n\"PasswordFile\"=\"\"\n");
    // A dword under Url counts as no address, and an empty PasswordFile as none, not as an empty
    // path.
    read = readMqttSettings(file);
    EXPECT_EQ(read.url, "");
    EXPECT_EQ(read.passwordFile, std::nullopt);

    writeFile(file, "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Brevant\\Mqtt\n");
    EXPECT_EQ(readMqttSettings(file).url, "");
    EXPECT_EQ(readMqttSettings(temp / "missing.reg").url, "");
}

} // namespace
} // namespace brevant
