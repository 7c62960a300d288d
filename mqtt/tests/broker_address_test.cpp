// The broker's address as a user types it, and the password file.

#include "mqtt/broker_address.h"
#include "testing/run_in_child.h"
#include "testing/temp_folder.h"
#include "testing/unprivileged.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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
        std::filesystem::permissions(folder.path() / name, std::filesystem::perms::owner_read |
                                                               std::filesystem::perms::owner_write);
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

struct UnfitPasswordFile {
    const char* what;
    // Makes the file in `folder` and gives its path.
    std::function<std::filesystem::path(const std::filesystem::path& folder)> plant;
    const char* why;
};

std::filesystem::path privateFile(const std::filesystem::path& folder, const std::string& text,
                                  mode_t mode = 0600) {
    const auto file = folder / "password";
    std::ofstream(file, std::ios::binary) << text;
    EXPECT_EQ(::chmod(file.c_str(), mode), 0);
    return file;
}

TEST(PasswordFile, RefusesAFileThatIsNotAPrivateRegularOneAndSaysWhy) {
    ASSERT_TRUE(testing::runningAsRoot()) << "the suite runs as root; see unprivileged.h";
    const UnfitPasswordFile cases[] = {
        {"a FIFO, which would stop the start until a writer came",
         [](const auto& folder) {
             const auto fifo = folder / "fifo";
             EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
             return fifo;
         },
         "not a regular file"},
        {"a device that never ends", [](const auto&) { return std::filesystem::path("/dev/zero"); },
         "not a regular file"},
        {"a file far longer than a password",
         [](const auto& folder) { return privateFile(folder, std::string(5000, 'x')); },
         "larger than 4 KiB"},
        {"one the group can read",
         [](const auto& folder) { return privateFile(folder, "s3cret\n", 0640); }, "chmod 600"},
        {"one everybody can read",
         [](const auto& folder) { return privateFile(folder, "s3cret\n", 0644); }, "chmod 600"},
        {"one the group can write",
         [](const auto& folder) { return privateFile(folder, "s3cret\n", 0620); }, "chmod 600"},
        {"one others can write",
         [](const auto& folder) { return privateFile(folder, "s3cret\n", 0602); }, "chmod 600"},
        {"a link to a file everybody can read",
         [](const auto& folder) {
             const auto target = privateFile(folder, "s3cret\n", 0644);
             std::filesystem::create_symlink(target, folder / "link");
             return folder / "link";
         },
         "chmod 600"},
        {"another user's, although only they may read it",
         [](const auto& folder) {
             const auto file = privateFile(folder, "s3cret\n");
             const testing::UnprivilegedUser user = testing::unprivilegedUser();
             EXPECT_EQ(::chown(file.c_str(), user.uid, user.gid), 0);
             return file;
         },
         "belongs to another user"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::TempFolder folder;
        const std::filesystem::path file = c.plant(folder.path());
        // In a child with a time limit: an open that waits for a FIFO's
        // writer fails the case instead of hanging the suite.
        const testing::ChildResult result = testing::runInChild(
            [&] {
                std::string error;
                EXPECT_FALSE(readPasswordFile(file, error));
                EXPECT_NE(error.find(c.why), std::string::npos) << error;
                EXPECT_NE(error.find(file.string()), std::string::npos) << error;
            },
            std::chrono::seconds(10));
        EXPECT_TRUE(result.succeeded()) << result;
    }
}

TEST(PasswordFile, FollowsALinkToAPrivateFile) {
    testing::TempFolder folder;
    const auto target = privateFile(folder.path(), "s3cret\n");
    std::filesystem::create_symlink(target, folder.path() / "link");
    std::string error;
    EXPECT_EQ(readPasswordFile(folder.path() / "link", error), "s3cret") << error;
}

} // namespace
} // namespace brevant::mqtt
