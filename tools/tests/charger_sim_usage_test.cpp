// Command lines the simulator refuses: it ends at once with status 2 and
// says why, before it touches a terminal or the port table.

#include "runtime_dir_set.h"
#include "testing/charger_sim_process.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace brevant {
namespace {

using testing::ChargerSimProcess;
using testing::readFile;
using testing::RuntimeDirSet;
using testing::TempFolder;

// One refused command line. The args go to the simulator in the order given; message is the text
// that must follow "charger-sim: " in its standard error. It is looked for as a substring, so a
// row fixes the reason but not what is printed after it.
struct BadCommandLine {
    std::vector<std::string> args;
    std::string message;
};

TEST(ChargerSimUsage, RefusedCommandLinesEndWithStatus2AndTheReason) {
    // The rows that give --unplug-for or --unplugs a bad value also carry a valid --unplug-every
    // 1: without it they would meet the rule of the two rows that expect "need --unplug-every",
    // and the value's own message would go untested. Ranges are tried just outside their ends,
    // such as 0 and 65 for 1 to 64.
    const BadCommandLine cases[] = {
        {{"--unplug-every", "0"}, "--unplug-every takes seconds above 0"},
        {{"--unplug-every", "-1"}, "--unplug-every takes seconds above 0"},
        {{"--unplug-every", "soon"}, "not a number: soon"},
        {{"--unplug-every", "inf"}, "not a number: inf"},
        {{"--unplug-every"}, "Missing value after '--unplug-every'."},
        {{"--unplug-every", "1", "--unplug-for", "-0.5"}, "--unplug-for takes 0 seconds or more"},
        {{"--unplug-every", "1", "--unplugs", "0"}, "--unplugs takes a whole number above 0"},
        {{"--unplug-every", "1", "--unplugs", "1.5"}, "--unplugs takes a whole number above 0"},
        {{"--unplug-for", "2"}, "--unplug-for and --unplugs need --unplug-every"},
        {{"--unplugs", "2"}, "--unplug-for and --unplugs need --unplug-every"},
        {{"--device", "/dev/null", "--unplug-every", "1"},
         "--unplug-every unplugs the pseudo-terminal, which --device does not use"},
        {{"--device", "/dev/null", "--link", "/tmp/board"},
         "--link names the pseudo-terminal, which --device does not use"},
        {{"--link", ""}, "--link needs a path"},
        {{"--port", "33"}, "--port takes 1 to 32"},
        {{"--count", "0"}, "--count takes 1 to 64"},
        {{"--count", "65"}, "--count takes 1 to 64"},
        {{"--count", "2.5"}, "--count takes 1 to 64"},
        {{"--count", "many"}, "not a number: many"},
        {{"--device", "/dev/null", "--count", "2"},
         "--count makes pseudo-terminals, which --device does not use"},
        {{"--rate", "0"}, "--rate must be above 0"},
        {{"--frames-per-write", "0"}, "--frames-per-write takes 1 to 64"},
        {{"--frames-per-write", "65"}, "--frames-per-write takes 1 to 64"},
        {{"--resistance", "-0.1"}, "--resistance takes 0 to 1 ohm"},
        {{"--resistance", "1.01"}, "--resistance takes 0 to 1 ohm"},
        {{"--resistance", "150m"}, "not a number: 150m"},
        {{"--resistance", "nan"}, "not a number: nan"},
        {{"--bogus"}, "Unknown option 'bogus'."},
        {{"stray"}, "unexpected argument: stray"},
    };
    // Shared by the whole table, so the check for a settings file after the loop covers every case
    // at once.
    TempFolder folder;
    RuntimeDirSet runtimeDir{folder.path()};
    const auto errors = folder / "stderr";
    for (const auto& c : cases) {
        std::string line;
        for (const auto& a : c.args) {
            // The quotes keep an empty argument visible: {"--link", ""} is traced as '--link' ''.
            line += " '" + a + "'";
        }
        SCOPED_TRACE(line);
        ChargerSimProcess sim(c.args, folder / "stdout", errors);
        // A simulator that does not start ends the whole test; a wrong status or text fails its
        // own row and lets the later rows run.
        ASSERT_TRUE(sim.started());
        EXPECT_EQ(sim.exitStatus(), 2);
        // Read only after the exit status is known, since a process still running might not have
        // written its reason yet.
        const std::string text = readFile(errors);
        EXPECT_NE(text.find("charger-sim: " + c.message), std::string::npos) << text;
    }
    // Nothing was pinned to a port.
    EXPECT_FALSE(std::filesystem::exists(folder.settingsFile()));
}

} // namespace
} // namespace brevant
