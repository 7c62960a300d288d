/*
 * Checks the bounded reader against real files, links, a FIFO and a device. The first test runs a
 * table of cases, each planted in a temporary folder and read with a limit of 64 bytes. The others
 * check the mode and owner handed back with the bytes, and the wording of a limit.
 */
#include "common/bounded_file.h"
#include "testing/temp_folder.h"

#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brevant {
namespace {

namespace fs = std::filesystem;

// One row of the table: plant puts the file in place and returns the path to read, and status and
// reason are what the read must give.
struct Planted {
    const char* what;
    std::function<fs::path(const fs::path& folder)> plant;
    LinkRule links;
    BoundedFileRead::Status status;
    std::string reason;
};

TEST(BoundedFile, WhatIsNotARegularFileWithinTheBoundIsRefusedWithoutBlocking) {
    testing::TempFolder dir;
    auto write = [](const fs::path& file, const std::string& text) {
        // The stream is a temporary that closes at the end of this statement, so the bytes are in
        // the file before its path is returned.
        std::ofstream(file, std::ios::binary) << text;
        return file;
    };
    const std::vector<Planted> cases = {
        {"a small file", [&](const fs::path& d) { return write(d / "a.json", "{}"); },
         LinkRule::Refuse, BoundedFileRead::Status::Read, ""},
        {"a file of exactly the bound",
         [&](const fs::path& d) { return write(d / "b.json", std::string(64, 'x')); },
         LinkRule::Refuse, BoundedFileRead::Status::Read, ""},
        {"one byte more than the bound",
         [&](const fs::path& d) { return write(d / "c.json", std::string(65, 'x')); },
         LinkRule::Refuse, BoundedFileRead::Status::Refused, "the file is larger than 64 bytes"},
        {"no file", [](const fs::path& d) { return d / "none.json"; }, LinkRule::Refuse,
         BoundedFileRead::Status::Missing, ""},
        {"a FIFO nobody writes",
         [](const fs::path& d) {
             // With no writer, a blocking open for reading would hang the test here instead of
             // failing it.
             EXPECT_EQ(::mkfifo((d / "fifo.json").c_str(), 0600), 0);
             return d / "fifo.json";
         },
         LinkRule::Follow, BoundedFileRead::Status::Refused, "not a regular file"},
        {"a device that never ends", [](const fs::path&) { return fs::path("/dev/zero"); },
         LinkRule::Follow, BoundedFileRead::Status::Refused, "not a regular file"},
        {"a folder", [](const fs::path& d) { return d; }, LinkRule::Follow,
         BoundedFileRead::Status::Refused, "not a regular file"},
        {"a link where none is expected",
         [&](const fs::path& d) {
             fs::create_symlink(write(d / "target.json", "{}"), d / "link.json");
             return d / "link.json";
         },
         LinkRule::Refuse, BoundedFileRead::Status::Refused, "a symbolic link"},
        {"a link made on purpose",
         [&](const fs::path& d) {
             fs::create_symlink(write(d / "target2.json", "{}"), d / "link2.json");
             return d / "link2.json";
         },
         LinkRule::Follow, BoundedFileRead::Status::Read, ""},
        {"a link to /dev/zero",
         [](const fs::path& d) {
             // The link itself is allowed under Follow; the refusal must come from the type of
             // what it leads to.
             fs::create_symlink("/dev/zero", d / "zero.json");
             return d / "zero.json";
         },
         LinkRule::Follow, BoundedFileRead::Status::Refused, "not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The limit of 64 is what the rows of 64 and 65 characters are built around: the first is
        // still read, the second refused.
        const BoundedFileRead result = readBoundedFile(c.plant(dir.path()), 64, c.links);
        EXPECT_EQ(result.status, c.status);
        // Compared for each row, so a file that was read and one that is missing must both leave
        // the reason empty.
        EXPECT_EQ(result.reason, c.reason);
    }
}

TEST(BoundedFile, TellsTheModeAndOwnerOfWhatItRead) {
    testing::TempFolder dir;
    const fs::path file = dir.path() / "password";
    std::ofstream(file) << "secret\n";
    // Set by chmod, which the umask does not touch, so the mode expected below is exact.
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    const BoundedFileRead result = readBoundedFile(file, 4096, LinkRule::Follow);
    ASSERT_TRUE(result.read());
    EXPECT_EQ(result.bytes, "secret\n");
    // The mode comes back with its file type bits, 0100640 here, so only the permission bits are
    // compared.
    EXPECT_EQ(result.mode & 0777, 0640u);
    EXPECT_EQ(result.owner, ::getuid());
}

TEST(BoundedFile, ABoundIsToldInTheUnitItIsMadeOf) {
    EXPECT_EQ(byteCountText(16 * 1024 * 1024), "16 MiB");
    EXPECT_EQ(byteCountText(64 * 1024), "64 KiB");
    // 1500 is 1024 and 476 over, not a whole number of KiB, so it is told in bytes.
    EXPECT_EQ(byteCountText(1500), "1500 bytes");
}

} // namespace
} // namespace brevant
