// The window's command line: --help and --version answer before any window,
// whatever stands beside them; anything else that is not Qt's is refused.

#include "app/program_command_line.h"

#include <gtest/gtest.h>

namespace brevant {
namespace {

// Feeds tables of argument lists, program name first, to the two readers of the command line and
// compares what they make of them. earlyCommandLineError refuses only what cannot be Qt's and lets
// doubtful options pass; readProgramCommandLine gives the full answer: help, version, a charge log
// or an error. SCOPED_TRACE puts the joined arguments into a failure, as the tables have no case
// names.
TEST(ProgramCommandLine, AnswersHelpAndVersionAndRefusesTheRest) {
    struct Case {
        QStringList arguments;
        bool help;
        bool version;
        std::string error;
    };
    const Case cases[] = {
        {{"brevant"}, false, false, ""},
        {{"brevant", "--help"}, true, false, ""},
        // Before the QApplication, Qt's options are still there.
        {{"brevant", "-platform", "offscreen", "-h"}, true, false, ""},
        {{"brevant", "--version", "stray"}, false, true, ""},
        {{"brevant", "-v"}, false, true, ""},
        {{"brevant", "--bogus"}, false, false, "Unknown option 'bogus'."},
        {{"brevant", "a.bdf.csv", "b.bdf.csv"},
         false,
         false,
         "one charge log at a time: b.bdf.csv"},
        {{"brevant", ""}, false, false, "the charge log's name is empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const ProgramCommandLine line = readProgramCommandLine(c.arguments);
        EXPECT_EQ(line.help, c.help);
        EXPECT_EQ(line.version, c.version);
        EXPECT_EQ(line.error, c.error);
        // Checked only where there is no error: none of those cases may yield a charge log, not
        // even "--version stray", whose extra word is dropped. After an error the field is left
        // unchecked.
        EXPECT_FALSE(line.error.empty() ? line.chargeLog.has_value() : false);
    }
}

// Relative names become absolute and normalized: from /a/b, "../x/./charge.bdf.csv" gives
// /a/x/charge.bdf.csv. An absolute name stays as it is.
TEST(ProgramCommandLine, ANamedChargeLogIsTakenAgainstTheWorkingFolder) {
    const std::filesystem::path here = std::filesystem::current_path();
    const struct {
        QStringList arguments;
        std::filesystem::path log;
    } cases[] = {
        {{"brevant", "charge.bdf.csv"}, here / "charge.bdf.csv"},
        {{"brevant", "../x/./charge.bdf.csv"}, (here / "../x/charge.bdf.csv").lexically_normal()},
        {{"brevant", "/srv/lab/charge.bdf.csv"}, "/srv/lab/charge.bdf.csv"},
        // A name that starts with a dash, after the end of the options.
        {{"brevant", "--", "-odd.bdf.csv"}, here / "-odd.bdf.csv"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const ProgramCommandLine line = readProgramCommandLine(c.arguments);
        EXPECT_EQ(line.error, "");
        // An empty optional equals no path, so this also fails when no log was taken.
        EXPECT_EQ(line.chargeLog, c.log);
    }
}

// Two dashes before an unknown name are refused, and "--bogus=1" is reported without its value. A
// single dash, as in "-bogus", passes, and so does whatever follows "--".
TEST(ProgramCommandLine, BeforeQtAnOptionThatIsNeitherOursNorQtsIsRefused) {
    const struct {
        QStringList arguments;
        std::string error;
    } cases[] = {
        {{"brevant", "--bogus"}, "Unknown option 'bogus'."},
        {{"brevant", "-platform", "offscreen", "--bogus=1"}, "Unknown option 'bogus'."},
        // Qt's, with one dash or two, and what only Qt can judge.
        {{"brevant", "--platform", "offscreen", "--style=fusion", "-reverse"}, ""},
        {{"brevant", "-bogus"}, ""},
        {{"brevant", "charge.bdf.csv"}, ""},
        {{"brevant", "--", "--bogus"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        EXPECT_EQ(earlyCommandLineError(c.arguments), c.error);
    }
}

TEST(ProgramCommandLine, UsageNamesTheProgramAndQtsOptions) {
    const std::string text = programUsage();
    // rfind from position 0 can match only at the very start, so the usage line must come first.
    EXPECT_EQ(text.rfind("Usage: brevant [options] [charge-log]\n", 0), 0U) << text;
    EXPECT_NE(text.find("-platform"), std::string::npos);
    EXPECT_NE(text.find("--version"), std::string::npos);
}

} // namespace
} // namespace brevant
