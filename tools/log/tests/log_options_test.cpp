// brevant-log's command line: what each command takes, and the lines it
// refuses with the reason.

#include "log_options.h"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>

namespace brevant::logtool {
namespace {

// Feeds argument lists, without the program's name, to parseLogOptions and compares the LogOptions
// it returns, then checks the help texts from usage. The parser reports a refusal in the error
// field, which stays empty for an accepted line, so the tests look at error first and then at the
// fields. Accepted lines, the day of --since, refused lines with their full messages, and help
// have a test each. The files named need not exist: the parser is asked about the words alone.
TEST(LogOptions, EachCommandTakesItsArgumentsAndOptions) {
    const LogOptions reindex = parseLogOptions({"reindex", "a", "b/c", "--logbook=x.sqlite"});
    EXPECT_EQ(reindex.error, "");
    EXPECT_EQ(reindex.command, Command::Reindex);
    EXPECT_EQ(reindex.folders, (std::vector<std::filesystem::path>{"a", "b/c"}));
    EXPECT_EQ(reindex.logbookFile, "x.sqlite");

    // Options may stand before the command, and a value may follow as the next word or after an
    // equals sign.
    const LogOptions charges =
        parseLogOptions({"--format", "json", "charges", "--cell", "A17", "--port=COM3"});
    EXPECT_EQ(charges.error, "");
    EXPECT_EQ(charges.command, Command::Charges);
    EXPECT_EQ(charges.format, OutputFormat::Json);
    EXPECT_EQ(charges.cellId, "A17");
    EXPECT_EQ(charges.port, "COM3");
    // Without --since the field stays unset, which differs from a start at second 0.
    EXPECT_EQ(charges.sinceUnixS, std::nullopt);

    const LogOptions setCell =
        parseLogOptions({"set-cell", "x.bdf.csv", "B2", "--name", "", "--chemistry", "LiFePO4",
                         "--rated-mah", "2.5e3", "--nominal-v", "3.2"});
    EXPECT_EQ(setCell.error, "");
    EXPECT_EQ(setCell.log, "x.bdf.csv");
    EXPECT_EQ(setCell.cellId, "B2");
    // An empty name is accepted, while an empty ID or --cell is refused further below.
    EXPECT_EQ(setCell.name, "");
    EXPECT_EQ(setCell.chemistry, "LiFePO4");
    // Exponents are read: 2.5e3 is 2500.
    EXPECT_EQ(setCell.ratedCapacityMah, 2500);
    // Exact equality holds only if the parser rounds 3.2 to the same double as the compiler does.
    EXPECT_EQ(setCell.nominalVoltage, 3.2);

    // After "--" a note may begin with a dash; any bytes are kept.
    const LogOptions note = parseLogOptions({"note", "x.bdf.csv", "--", "-5 % \xff"});
    // Without the "--" a text such as "-5 %" is taken for an option and refused, as a case below
    // shows.
    EXPECT_EQ(note.error, "");
    EXPECT_EQ(note.note, "-5 % \xff");

    const LogOptions exported =
        parseLogOptions({"export", "x.bdf.csv", "--from", "416.5", "--to=417", "--points", "2000"});
    EXPECT_EQ(exported.error, "");
    EXPECT_EQ(exported.log, "x.bdf.csv");
    EXPECT_EQ(exported.fromS, 416.5);
    EXPECT_EQ(exported.toS, 417);
    EXPECT_EQ(exported.points, 2000u);
    // One end alone; an empty stretch at a single time.
    EXPECT_EQ(parseLogOptions({"export", "x.bdf.csv", "--to", "0"}).error, "");
    // Equal ends are allowed; only a --from after --to is an error.
    EXPECT_EQ(parseLogOptions({"export", "x.bdf.csv", "--from", "3", "--to", "3"}).error, "");

    const LogOptions trend = parseLogOptions({"trend", "A17", "--format", "csv"});
    EXPECT_EQ(trend.cellId, "A17");
    EXPECT_EQ(trend.format, OutputFormat::Csv);
}

// The zone is set here so that the expected seconds do not depend on the machine. TZ belongs to
// the whole process, so it is unset again before the checks.
TEST(LogOptions, SinceIsTheLocalMidnightStartingTheDay) {
    ::setenv("TZ", "Europe/Berlin", 1);
    ::tzset();
    // Parsed while TZ is set, because the parser itself turns the day into seconds; the checks can
    // then come after the zone is gone.
    const LogOptions winter = parseLogOptions({"charges", "--since", "2026-12-01"});
    const LogOptions summer = parseLogOptions({"charges", "--since", "2026-07-01"});
    const LogOptions leap = parseLogOptions({"charges", "--since", "2028-02-29"});
    ::unsetenv("TZ");
    ::tzset();
    EXPECT_EQ(winter.sinceUnixS, 1796079600); // 2026-11-30T23:00:00Z
    // The two days lie 153 days apart, yet the seconds differ by 153 × 86400 + 3600: Berlin is two
    // hours ahead of UTC in summer and one in winter. A fixed offset would fail one of the two
    // checks.
    EXPECT_EQ(summer.sinceUnixS, 1782856800); // 2026-06-30T22:00:00Z
    // A leap day is a real day, while 30 February is refused in the table below.
    EXPECT_EQ(leap.error, "");
}

TEST(LogOptions, RefusedCommandLinesSayWhy) {
    // The messages are compared whole, so a change of wording must be made here too. Some values
    // are there because a number parser may take them: "inf" and "nan" are numbers to many, and
    // "2,5" begins with one. 65537 is one above the limit and 0 one below the least.
    const struct {
        std::vector<std::string> arguments;
        std::string error;
    } cases[] = {
        {{}, "no COMMAND given"},
        {{"--logbook", "x"}, "no COMMAND given"},
        {{"list"}, "unknown command 'list'"},
        {{"charges", "--bogus"}, "Unknown option 'bogus'."},
        {{"charges", "-x"}, "Unknown option 'x'."},
        {{"charges", "--cell"}, "Missing value after '--cell'."},
        {{"charges", "--cell", "A", "--cell", "B"}, "--cell is given twice"},
        {{"charges", "--cell", ""}, "--cell needs a cell's ID"},
        {{"charges", "extra"}, "unexpected argument: extra"},
        {{"charges", "--format", "xml"}, "--format needs table, csv or json, not 'xml'"},
        {{"charges", "--since", "2026-02-30"}, "--since needs a day YYYY-MM-DD, not '2026-02-30'"},
        {{"charges", "--since", "1.12.2026"}, "--since needs a day YYYY-MM-DD, not '1.12.2026'"},
        {{"charges", "--since", "2026-12-1"}, "--since needs a day YYYY-MM-DD, not '2026-12-1'"},
        {{"cells", "--cell", "A17"}, "--cell does not apply to cells"},
        {{"reindex", "--format", "json"}, "--format does not apply to reindex"},
        {{"note", "x.bdf.csv", "t", "--name", "n"}, "--name does not apply to note"},
        {{"reindex", ""}, "a DIR must not be empty"},
        {{"trend"}, "trend needs ID"},
        {{"trend", ""}, "the cell's ID must not be empty"},
        {{"show"}, "show needs LOG"},
        {{"show", "a.bdf.csv", "b.bdf.csv"}, "unexpected argument: b.bdf.csv"},
        {{"set-cell", "x.bdf.csv"}, "set-cell needs LOG ID"},
        {{"set-cell", "x.bdf.csv", ""}, "the cell's ID must not be empty"},
        {{"set-cell", "", "A17"}, "LOG must not be empty"},
        {{"set-cell", "x.bdf.csv", "A", "--rated-mah", "0"},
         "--rated-mah needs a positive number of mAh, not '0'"},
        {{"set-cell", "x.bdf.csv", "A", "--rated-mah", "2,5"},
         "--rated-mah needs a positive number of mAh, not '2,5'"},
        {{"set-cell", "x.bdf.csv", "A", "--nominal-v", "inf"},
         "--nominal-v needs a positive number of volts, not 'inf'"},
        {{"note", "x.bdf.csv"}, "note needs LOG TEXT"},
        {{"note", "x.bdf.csv", "-5 %"}, "Unknown option '5 %'."},
        {{"show", "--logbook", "", "x.bdf.csv"}, "--logbook needs a file name"},
        {{"show", "--help=yes", "x.bdf.csv"}, "--help takes no value"},
        {{"export"}, "export needs LOG"},
        {{"export", "x.bdf.csv", "--from", "-1"},
         "--from needs a number of seconds, not negative, not '-1'"},
        {{"export", "x.bdf.csv", "--to", "ten"},
         "--to needs a number of seconds, not negative, not 'ten'"},
        {{"export", "x.bdf.csv", "--to", "nan"},
         "--to needs a number of seconds, not negative, not 'nan'"},
        {{"export", "x.bdf.csv", "--from", "5", "--to", "3.25"}, "--from 5 is after --to 3.25"},
        {{"export", "x.bdf.csv", "--points", "0"},
         "--points needs a whole number from 1 to 65536, not '0'"},
        {{"export", "x.bdf.csv", "--points", "2.5"},
         "--points needs a whole number from 1 to 65536, not '2.5'"},
        {{"export", "x.bdf.csv", "--points", "65537"},
         "--points needs a whole number from 1 to 65536, not '65537'"},
        {{"show", "x.bdf.csv", "--points", "5"}, "--points does not apply to show"},
    };
    for (const auto& c : cases) {
        // The cases have no names, so the trace shows the arguments; the quotes make an empty one
        // visible as ''.
        std::string line;
        for (const std::string& a : c.arguments) {
            line += " '" + a + "'";
        }
        SCOPED_TRACE(line);
        const LogOptions options = parseLogOptions(c.arguments);
        EXPECT_EQ(options.error, c.error);
        // A refused line must not also count as a request for help, which matters most for
        // "--help=yes".
        EXPECT_FALSE(options.help || options.version);
    }
}

TEST(LogOptions, HelpAndVersionAnswerWhateverStandsBesideThem) {
    // The unknown option does not keep -h from being seen, and the command is still recognised, so
    // the help can be that of charges.
    const LogOptions help = parseLogOptions({"charges", "--bogus", "-h"});
    EXPECT_TRUE(help.help);
    EXPECT_EQ(help.command, Command::Charges);
    // Even an unknown command does not stand in the way of --version.
    EXPECT_TRUE(parseLogOptions({"nonsense", "--version"}).version);
    // A command's help lists its options and no other command's.
    const std::string charges = usage(Command::Charges);
    EXPECT_TRUE(charges.starts_with("Usage: brevant-log charges [options]\n")) << charges;
    EXPECT_NE(charges.find("--since <YYYY-MM-DD>"), std::string::npos);
    // Equality with npos means the text is absent: --rated-mah belongs to set-cell.
    EXPECT_EQ(charges.find("--rated-mah"), std::string::npos);
    // With no command given, usage describes the whole program.
    const std::string all = usage(std::nullopt);
    for (const char* command :
         {"reindex [DIR...]", "charges", "cells", "trend ID", "show LOG", "set-cell LOG ID",
          "note LOG TEXT", "export LOG", "--logbook <FILE>"}) {
        EXPECT_NE(all.find(command), std::string::npos) << command;
    }
    for (const std::string& text : {charges, all}) {
        std::size_t start = 0;
        while (start < text.size()) {
            // end - start is the line's length without its newline, at most 80. The help must end
            // in a newline, or find gives npos and the length check fails.
            const std::size_t end = text.find('\n', start);
            EXPECT_LE(end - start, 80u) << text.substr(start, end - start);
            start = end + 1;
        }
    }
}

} // namespace
} // namespace brevant::logtool
