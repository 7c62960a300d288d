// The simulator's command line as it lands in its options. The refused
// command lines are run against the tool itself (charger_sim_usage_test).

#include "charger_sim/sim_options.h"

#include <clocale>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace brevant::sim {
namespace {

// Hands the arguments to parseOptions in the shape main gets them, with the tool's name in front
// as argv[0]. The result is empty when the command line is refused; errors, if given, is replaced
// by whatever text the parser wrote, so one string can serve several calls.
std::optional<Options> parse(std::vector<std::string> args, std::string* errors = nullptr) {
    args.insert(args.begin(), "charger-sim");
    // The pointers are taken only after the insert, which can move the strings; args, being a
    // copy, keeps them alive until the return.
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    // The language promises a null at argv[argc] that is not counted: one option with its value
    // makes argc 3 and argv 4 entries long.
    argv.push_back(nullptr);
    std::ostringstream text;
    auto options = parseOptions(static_cast<int>(args.size()), argv.data(), text);
    if (errors != nullptr) {
        *errors = text.str();
    }
    return options;
}

TEST(SimOptions, WithoutArgumentsPinsPort1AndNeverUnplugs) {
    std::string errors;
    const auto o = parse({}, &errors);
    ASSERT_TRUE(o) << errors;
    EXPECT_EQ(o->port, 1);
    EXPECT_EQ(o->count, 1);
    EXPECT_TRUE(o->link.empty());
    EXPECT_TRUE(o->device.empty());
    EXPECT_EQ(o->unplugEverySeconds, 0);
    EXPECT_FALSE(o->unplugs);
    EXPECT_FALSE(o->help);
    EXPECT_DOUBLE_EQ(o->cell.resistance, 0.15);
}

TEST(SimOptions, TakesTheCellsResistanceFrom0To1Ohm) {
    // Both ends of the range are accepted. std::to_string writes six decimals, 0.05 as 0.050000,
    // which is enough to read these three back unchanged.
    for (const double r : {0.0, 0.05, 1.0}) {
        std::string errors;
        const auto o = parse({"--resistance", std::to_string(r)}, &errors);
        ASSERT_TRUE(o) << errors;
        EXPECT_DOUBLE_EQ(o->cell.resistance, r);
    }
}

TEST(SimOptions, TakesTheCellsCapacityAndStartVoltage) {
    std::string errors;
    const auto o = parse({"--capacity", "1000", "--start-voltage", "3.7"}, &errors);
    ASSERT_TRUE(o) << errors;
    EXPECT_EQ(o->cell.capacityMah, 1000);
    EXPECT_DOUBLE_EQ(o->cell.startVoltage, 3.7);
    EXPECT_FALSE(parse({}, &errors)->cell.capacityMah);
    for (const auto& refused : std::vector<std::vector<std::string>>{{"--capacity", "0"},
                                                                     {"--capacity", "-5"},
                                                                     {"--start-voltage", "0.5"},
                                                                     {"--start-voltage", "6"}}) {
        errors.clear();
        EXPECT_FALSE(parse(refused, &errors)) << refused[0] << " " << refused[1];
        EXPECT_NE(errors.find(refused[0]), std::string::npos) << errors;
    }
}

TEST(SimOptions, TakesTheLinkAndTheUnplugs) {
    std::string errors;
    const auto o = parse({"--port", "7", "--link", "/tmp/board", "--unplug-every", "0.3",
                          "--unplug-for", "0.25", "--unplugs", "2"},
                         &errors);
    ASSERT_TRUE(o) << errors;
    EXPECT_EQ(o->port, 7);
    EXPECT_EQ(o->link, "/tmp/board");
    EXPECT_DOUBLE_EQ(o->unplugEverySeconds, 0.3);
    EXPECT_DOUBLE_EQ(o->unplugForSeconds, 0.25);
    EXPECT_EQ(o->unplugs, 2);
}

// Both limits of --count stand here, 1 and 64. Three boards from port 32 reach port 34, and that
// is accepted too; where --port is absent, port 1 is expected.
TEST(SimOptions, TakesFrom1To64BoardsAtAnyPort) {
    // Past port 32 the boards are not pinned, but they still run.
    const struct {
        std::vector<std::string> args;
        int port;
        int count;
    } cases[] = {
        {{"--count", "1"}, 1, 1},
        {{"--count", "64"}, 1, 64},
        {{"--port", "32", "--count", "3", "--link", "/tmp/board"}, 32, 3},
        {{"--count", "4", "--line-rate", "--port", "9"}, 9, 4},
    };
    for (const auto& c : cases) {
        std::string errors;
        const auto o = parse(c.args, &errors);
        ASSERT_TRUE(o) << errors;
        EXPECT_EQ(o->port, c.port);
        EXPECT_EQ(o->count, c.count);
    }
}

TEST(SimOptions, UnplugsWithoutEndForOneSecondUnlessTold) {
    const auto o = parse({"--unplug-every", "5"});
    ASSERT_TRUE(o);
    EXPECT_DOUBLE_EQ(o->unplugEverySeconds, 5);
    EXPECT_DOUBLE_EQ(o->unplugForSeconds, 1);
    EXPECT_FALSE(o->unplugs);
    // A replug at once is still an unplug: the line hangs up.
    EXPECT_TRUE(parse({"--unplug-every", "5", "--unplug-for", "0"}));
}

TEST(SimOptions, NumbersReadTheSameInAnyLocale) {
    // A script's command line must not change meaning with the user's
    // language: with a comma locale in force, "0.5" is still a half.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    // Stops here if the locale is not installed, since the parse would then prove nothing about
    // commas.
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "the de_DE.UTF-8 locale";
    // A reader that heeds the locale would stop at the dot and return 0 for both. The two options
    // also cover a value joined by = and one standing apart.
    const auto o = parse({"--rate=0.5", "--faults", "0.25"});
    // Restored before the assertions, because a failed ASSERT_TRUE returns at once and would leave
    // the comma locale to later tests. The old name was copied into a string since the next
    // setlocale call may overwrite its buffer.
    std::setlocale(LC_ALL, before.c_str());
    ASSERT_TRUE(o);
    EXPECT_DOUBLE_EQ(o->rate, 0.5);
    EXPECT_DOUBLE_EQ(o->faults, 0.25);
}

TEST(SimOptions, HelpAndVersionAnswerWhateverStandsBesideThem) {
    struct Case {
        std::vector<std::string> args;
        bool help;
        bool version;
    };
    const Case cases[] = {
        {{"--help"}, true, false},
        {{"-h", "--bogus"}, true, false},
        {{"--port", "99", "--help"}, true, false},
        {{"--version"}, false, true},
        {{"-v", "stray"}, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front());
        const auto o = parse(c.args);
        ASSERT_TRUE(o);
        EXPECT_EQ(o->help, c.help);
        EXPECT_EQ(o->version, c.version);
    }
}

TEST(SimOptions, UsageNamesTheToolAndEveryOption) {
    std::ostringstream text;
    printUsage(text);
    // Searching backwards from position 0 can match only at the very start, so the result is 0
    // only if the text opens with these words.
    EXPECT_EQ(text.str().rfind("Usage: charger-sim [options]", 0), 0U) << text.str();
    for (const char* option : {"--port <N>", "--count <C>", "--link <PATH>", "--device <PATH>",
                               "--line-rate", "--unplug-every <SECONDS>", "--version"}) {
        EXPECT_NE(text.str().find(option), std::string::npos) << option;
    }
}

} // namespace
} // namespace brevant::sim
