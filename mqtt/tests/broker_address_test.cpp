// The broker's address as a user types it, and the password file.

#include "mqtt/broker_address.h"
#include "testing/temp_folder.h"

#include <fstream>
#include <gtest/gtest.h>

namespace brevant::mqtt {
namespace {

struct GoodUrl {
    const char* url;
    BrokerAddress address;
};

TEST(BrokerUrl, ReadsHostPortUserAndScheme) {
    const GoodUrl cases[] = {
        {"mqtt://broker", {"broker", 1883, false, "", std::nullopt}},
        {"mqtts://broker.lab.example", {"broker.lab.example", 8883, true, "", std::nullopt}},
        {"mqtt://rack7@10.0.0.5:1884", {"10.0.0.5", 1884, false, "rack7", std::nullopt}},
        {"mqtts://u@[fe80::1]:8884/", {"fe80::1", 8884, true, "u", std::nullopt}},
        {"mqtt://[::1]", {"::1", 1883, false, "", std::nullopt}},
    };
    for (const GoodUrl& c : cases) {
        std::string error;
        const auto address = parseBrokerUrl(c.url, error);
        ASSERT_TRUE(address) << c.url << ": " << error;
        EXPECT_EQ(*address, c.address) << c.url;
    }
}

TEST(BrokerUrl, RefusesWhatIsNoBrokerAddressSayingWhy) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://broker", "unknown scheme"},
        {"broker:1883", "unknown scheme"},
        {"mqtt://", "no host"},
        {"mqtt://:1883", "no host"},
        {"mqtt://broker:", "empty port"},
        {"mqtt://broker:0", "1 to 65535"},
        {"mqtt://broker:65536", "1 to 65535"},
        {"mqtt://broker:12ab", "1 to 65535"},
        {"mqtt://user:secret@broker", "--mqtt-password-file"},
        {"mqtt://@broker", "empty user name"},
        {"mqtt://broker/topic", "no host"},
        {"mqtt://[::1", "unclosed ["},
    };
    for (const auto& [url, why] : cases) {
        std::string error;
        EXPECT_FALSE(parseBrokerUrl(url, error)) << url;
        EXPECT_NE(error.find(why), std::string::npos) << url << ": " << error;
        EXPECT_NE(error.find(url), std::string::npos) << error;
    }
}

TEST(PasswordFile, GivesTheFirstLineAndNamesAFileThatHoldsNone) {
    testing::TempFolder folder;
    const auto write = [&](const char* name, const std::string& text) {
        std::ofstream(folder.path() / name, std::ios::binary) << text;
        return folder.path() / name;
    };
    std::string error;
    EXPECT_EQ(readPasswordFile(write("a", "s3cret\n"), error), "s3cret");
    EXPECT_EQ(readPasswordFile(write("b", "s3cret\r\nsecond line\n"), error), "s3cret");
    EXPECT_EQ(readPasswordFile(write("c", "no newline"), error), "no newline");

    EXPECT_FALSE(readPasswordFile(write("empty", ""), error));
    EXPECT_NE(error.find("holds no password"), std::string::npos) << error;
    EXPECT_FALSE(readPasswordFile(folder.path() / "missing", error));
    EXPECT_NE(error.find("cannot read the MQTT password file"), std::string::npos) << error;
    EXPECT_NE(error.find("missing"), std::string::npos) << error;
}

} // namespace
} // namespace brevant::mqtt
