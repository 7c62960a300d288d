// The pyramid made from a CSV already written: read in pieces with progress
// and a way to stop, refused for a CSV that is no charge log, and written so
// that a reader sees the old pyramid or the new one, never a part.

#include "chargelog/csv_format.h"
#include "lod/lod_builder.h"
#include "lod/lod_pyramid.h"
#include "lod_test_log.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

namespace brevant {
namespace {

using lod_test::TestLog;
using testing::TempFolder;

TEST(LodBuilder, TellsItsProgressPieceByPieceAndStopsWhenAsked) {
    TempFolder folder;
    const TestLog log = lod_test::makeTestLog(30000);
    const auto csv = folder / "charge.bdf.csv";
    testing::writeFile(csv, log.csv);

    std::vector<std::uint64_t> told;
    LodBuildOptions options;
    options.progress = [&](std::uint64_t read, std::uint64_t all) {
        EXPECT_EQ(all, log.csv.size());
        told.push_back(read);
    };
    const LodBuildReport report = buildLod(csv, log.gaps, options);
    EXPECT_EQ(report.rows, 30000u);
    EXPECT_EQ(report.csvBytes, log.csv.size());
    ASSERT_GE(told.size(), 3u); // the log is a few MiB, read 1 MiB at a time
    EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
    EXPECT_EQ(told.back(), log.csv.size());

    // A build stopped after its first piece leaves the pyramid there before.
    const std::string before = testing::readFile(report.lod);
    int asked = 0;
    options.progress = {};
    options.blockRows = 8;
    options.stopRequested = [&] { return ++asked == 2; };
    EXPECT_THROW(buildLod(csv, log.gaps, options), LodBuildCancelled);
    EXPECT_EQ(testing::readFile(report.lod), before);
    EXPECT_EQ(testing::namesIn(folder.path()),
              (std::vector<std::string>{"charge.bdf.csv", "charge.bdf.lod", "config", "data"}));
}

TEST(LodBuilder, RefusesACsvThatIsNoChargeLogNamingTheLine) {
    const TestLog log = lod_test::makeTestLog(10);
    const std::string header = csvHeaderLine();
    const std::string rows = log.csv.substr(header.size());
    const std::size_t secondRow = rows.find('\n') + 1;
    auto withLine = [&](const std::string& line) {
        return header + rows.substr(0, secondRow) + line + "\n" + rows.substr(secondRow);
    };
    struct Case {
        const char* what;
        std::string csv;
        const char* error; // after "<csv>, "
    };
    const Case cases[] = {
        {"an empty file", "", "line 1: the header is not whole"},
        {"a header cut short", header.substr(0, 20), "line 1: the header is not whole"},
        {"another header", "Time,Value\n1,2\n", "line 1: the header is not that of a charge log"},
        {"a current that is no number",
         withLine("3.5,1765900003.5,4.1,x,1,0.1,0.2,2,0,1,2,3,1.2,4.5,\"20\""),
         "line 3: \"Current / A\" is not a number"},
        {"a cell too few", withLine("3.5,1765900003.5,4.1,1.1,1,0.1,0.2,2,0,1,2,3,1.2,\"20\""),
         "line 3: the row has too few cells"},
        {"no test time", withLine(",1765900003.5,4.1,,1,,,2,,,,,,,\"\""),
         "line 3: \"Test Time / s\" is empty"},
        {"a test time going back", withLine("0.001,1765900003.5,4.1,,1,,,2,,,,,,,\"\""),
         "line 3: the Test Time goes back"},
        {"a line longer than any row", withLine(std::string(5000, '1')),
         "line 3: the line is longer than any row"},
        {"a torn line longer than any row", log.csv + std::string(5000, '1'),
         "line 12: the line is longer than any row"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const auto csv = folder / "charge.bdf.csv";
        testing::writeFile(csv, c.csv);
        try {
            buildLod(csv, {});
            ADD_FAILURE() << "no error";
        } catch (const LodError& e) {
            EXPECT_EQ(e.message(), csv.string() + ", " + c.error);
        }
        EXPECT_EQ(testing::namesIn(folder.path()),
                  (std::vector<std::string>{"charge.bdf.csv", "config", "data"}));
    }

    TempFolder folder;
    const auto missing = folder / "missing.bdf.csv";
    try {
        buildLod(missing, {});
        ADD_FAILURE() << "no error";
    } catch (const LodError& e) {
        EXPECT_EQ(e.message().rfind("Cannot read " + missing.string() + ": ", 0), 0u)
            << e.message();
    }
}

// Killed while writing a row: the log's reader leaves the torn line out,
// and so does the pyramid, which still knows the bytes are there.
TEST(LodBuilder, LeavesATornLastLineOutAndNotesIt) {
    TempFolder folder;
    const TestLog log = lod_test::makeTestLog(50);
    const auto csv = folder / "charge.bdf.csv";
    testing::writeFile(csv, log.csv + "12.5,176590");
    EXPECT_EQ(buildLod(csv, log.gaps).rows, 50u);
    const LodOpening opening = LodPyramid::open(csv, log.gaps);
    ASSERT_EQ(opening.problem, LodProblem::None) << opening.reason;
    EXPECT_EQ(opening.pyramid->rows(-1, 1e9, 100).rows.size(), 50u);

    testing::writeFile(csv, log.csv + "12.5,176591");
    EXPECT_EQ(LodPyramid::open(csv, log.gaps).problem, LodProblem::Stale);
}

// The builder reads the cells it summarises; a row whose other cells are
// not the log's (a hand-edited Unix Time) is summarised, and said when the
// row itself is asked for, as a line of the log and not as a log changed.
TEST(LodBuilder, SummarisesRowsByTheirCellsAndSaysSoWhenARowIsNoneOfTheLog) {
    TempFolder folder;
    TestLog log = lod_test::makeTestLog(12);
    const std::size_t rows = log.csv.find('\n') + 1;
    std::size_t row3 = rows;
    for (int i = 0; i < 3; ++i) {
        row3 = log.csv.find('\n', row3) + 1;
    }
    const std::size_t unixTime = log.csv.find(',', row3) + 1;
    log.csv.replace(unixTime, log.csv.find(',', unixTime) - unixTime, "x");
    const auto csv = folder / "charge.bdf.csv";
    testing::writeFile(csv, log.csv);
    LodBuildOptions options;
    options.blockRows = 4;
    buildLod(csv, log.gaps, options);
    const LodOpening opening = LodPyramid::open(csv, log.gaps);
    ASSERT_EQ(opening.problem, LodProblem::None) << opening.reason;
    const double t = log.rows[3].testTime;
    EXPECT_EQ(opening.pyramid->columns(LodChannel::Voltage, t - 1, t + 1, 3).size(), 3u);
    try {
        opening.pyramid->rows(t, t, 1);
        ADD_FAILURE() << "no error";
    } catch (const LodStaleError& e) {
        ADD_FAILURE() << e.message();
    } catch (const LodError& e) {
        EXPECT_EQ(e.message(), csv.string() + ", line 5: the row is not that of a charge log");
    }
}

} // namespace
} // namespace brevant
