/*
 * Checks which permission bits the settings file has after updateRegistryFile, given a umask and
 * the mode of the file before. Each case prepares a file or leaves it out, runs the update under
 * its umask in a child process, and then has the parent look at the mode and read the new value
 * back.
 */
#include "store/registry_file.h"
#include "testing/run_in_child.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <sys/stat.h>

namespace brevant {
namespace {

using testing::TempFolder;

struct ModeCase {
    mode_t umask;
    std::optional<mode_t> before; // the mode of the file written over; none: a new file
    // A new file gets 0666 without the umask's bits, so 027 gives 0640; a rewritten one keeps
    // `before`, whatever the umask.
    mode_t after;
};

void PrintTo(const ModeCase& c, std::ostream* os) {
    *os << std::oct << "umask " << c.umask << ", ";
    if (c.before) {
        *os << "a file of mode " << *c.before;
    } else {
        *os << "no file";
    }
    *os << " -> " << c.after << std::dec;
}

class SettingsFileMode : public ::testing::TestWithParam<ModeCase> {};

TEST_P(SettingsFileMode, IsTheUmasksForANewFileAndStaysForARewrittenOne) {
    TempFolder dir;
    const ModeCase c = GetParam();
    if (c.before) {
        dir.writeSettings("REGEDIT4\n\n");
        // chmod is not subject to the umask, so the starting mode is exact however the test
        // program was started.
        ASSERT_EQ(::chmod(dir.settingsFile().c_str(), *c.before), 0);
    }
    // The umask is the whole process's: it is set in a child of its own.
    const testing::ChildResult child = testing::runInChild([&] {
        ::umask(c.umask);
        updateRegistryFile(dir.settingsFile(), [](RegistryDocument& doc) {
            doc.setValue("A", RegistryValue::makeDword("x", 1));
        });
    });
    ASSERT_TRUE(child.succeeded()) << child;
    struct stat written {};
    ASSERT_EQ(::stat(dir.settingsFile().c_str(), &written), 0);
    EXPECT_EQ(written.st_mode & 07777, c.after);
    EXPECT_NE(readRegistryFile(dir.settingsFile()).findValue("A", "x"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, SettingsFileMode,
                         ::testing::Values(ModeCase{077, std::nullopt, 0600},
                                           ModeCase{022, std::nullopt, 0644},
                                           ModeCase{027, std::nullopt, 0640},
                                           ModeCase{077, 0644, 0644}, ModeCase{022, 0600, 0600},
                                           ModeCase{022, 0660, 0660}));

} // namespace
} // namespace brevant
