/*
 * Runs writeSidecarAtomically on a real folder: a new file, a replaced one, a write that stops
 * part way and a folder that takes no new file. Each test looks at the content left behind and
 * lists the folder, so a forgotten temporary file would show. The size limit and the change of
 * user apply to a whole process, so those writes run in a child.
 */
#include "chargelog/charge_log_error.h"
#include "chargelog/sidecar.h"
#include "sidecar_sample.h"
#include "testing/run_in_child.h"
#include "testing/temp_folder.h"
#include "testing/unprivileged.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace brevant {
namespace {

namespace fs = std::filesystem;
using testing::ChildResult;
using testing::TempFolder;

mode_t modeOf(const fs::path& file) {
    struct stat st {};
    EXPECT_EQ(::stat(file.c_str(), &st), 0);
    // Drops the file type bits, so a regular file's 0100644 compares as 0644. After a failed stat
    // the zeroed struct gives 0.
    return st.st_mode & 07777;
}

class AtomicSidecar : public ::testing::Test {
  protected:
    AtomicSidecar() { fs::create_directories(charges); }

    // The message of the ChargeLogError the write raises.
    std::string writeError(const ChargeSidecar& sidecar) const {
        try {
            writeSidecarAtomically(file, sidecar);
        } catch (const ChargeLogError& e) {
            return e.message();
        }
        // Returned when the write went through, so a test that expects an error fails with a
        // readable difference.
        return "(no error)";
    }

    // The order of these members matters: each path is built from the one before it.
    TempFolder folder;
    const fs::path charges = folder / "charges";
    const fs::path file = charges / "charge.json";
};

TEST_F(AtomicSidecar, WritesANewFileThatReadsBackAndLeavesNothingElse) {
    writeSidecarAtomically(file, everyFieldSidecar());
    EXPECT_EQ(testing::readFile(file), sidecarJson(everyFieldSidecar()));
    EXPECT_EQ(readSidecar(file).checkpoint.rows, everyFieldSidecar().checkpoint.rows);
    EXPECT_EQ(testing::namesIn(charges), std::vector<std::string>{"charge.json"});
    EXPECT_EQ(modeOf(file), 0644u);
}

TEST_F(AtomicSidecar, ReplacesTheOldFileAndKeepsItsPermissions) {
    testing::writeFile(file, "old");
    // Differs from the 0644 expected of a new file, so the check below can tell kept permissions
    // from fresh ones.
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    ChargeSidecar sidecar = everyFieldSidecar();
    sidecar.summary.reset();
    writeSidecarAtomically(file, sidecar);
    EXPECT_EQ(testing::readFile(file), sidecarJson(sidecar));
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(testing::namesIn(charges), std::vector<std::string>{"charge.json"});
}

TEST_F(AtomicSidecar, AWriteCutShortLeavesTheOldFileWholeAndNoTemporaryFile) {
    const std::string old = sidecarJson(ChargeSidecar{});
    testing::writeFile(file, old);
    // The file-size limit stops the write of the temporary file part way:
    // the new text is far longer than the limit.
    const ChildResult child = testing::runInChild([&] {
        // By default this signal ends the process. Ignored, it lets the write fail with EFBIG,
        // which reads "File too large".
        std::signal(SIGXFSZ, SIG_IGN);
        // The hard limit is lowered too, and an ordinary process cannot raise it again, which is
        // why this happens in a child.
        const rlimit limit{512, 512};
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        EXPECT_EQ(writeError(everyFieldSidecar()),
                  "Cannot write " + file.string() + ": File too large");
    });
    // The expectations inside the child reach this test only through its result.
    EXPECT_TRUE(child.succeeded()) << child;
    EXPECT_EQ(testing::readFile(file), old);
    EXPECT_EQ(testing::namesIn(charges), std::vector<std::string>{"charge.json"});
}

TEST_F(AtomicSidecar, AFolderThatTakesNoFilesLeavesTheOldFileAndSaysWhy) {
    const std::string old = sidecarJson(ChargeSidecar{});
    testing::writeFile(file, old);
    auto expectRefused = [&] {
        EXPECT_EQ(writeError(everyFieldSidecar()),
                  "Cannot write " + file.string() + ": Permission denied");
    };
    if (!testing::runningAsRoot()) {
        // 0500 lets the owner list and enter the folder but not create a file in it. The write
        // permission is given back afterwards.
        ASSERT_EQ(::chmod(charges.c_str(), 0500), 0);
        expectRefused();
        ::chmod(charges.c_str(), 0700);
    } else {
        // Root writes into any folder, so the write runs as an ordinary user
        // who owns the folder but may not write in it; every folder above it
        // lets that user through.
        const testing::UnprivilegedUser user = testing::unprivilegedUser();
        ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
        // The user must own the folder to get the 0500 set next; to anyone else that mode grants
        // nothing, not even entry.
        ASSERT_EQ(::chown(charges.c_str(), user.uid, user.gid), 0);
        ASSERT_EQ(::chmod(charges.c_str(), 0500), 0);
        const ChildResult child = testing::runAsUnprivilegedChild(expectRefused);
        EXPECT_TRUE(child.succeeded()) << child;
    }
    EXPECT_EQ(testing::readFile(file), old);
    EXPECT_EQ(testing::namesIn(charges), std::vector<std::string>{"charge.json"});
}

} // namespace
} // namespace brevant
