// The pyramid written as the charge runs, fed the CSV's bytes as the log's
// writer hands them over and the gaps as the logger closes them, against the
// one built from the finished CSV and its sidecar's gaps: the same bytes.

#include "chargelog/csv_format.h"
#include "lod/lod_builder.h"
#include "lod/lod_pyramid.h"
#include "lod/lod_writer.h"
#include "lod_test_log.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace brevant {
namespace {

using lod_test::TestLog;
using testing::readFile;
using testing::TempFolder;

// Feeds `log` to `writer` in pieces of at least `pieceBytes` whole lines,
// the first holding the header; each gap is told right before the piece
// that holds the row after it, the one at the end before finish().
void writeLive(LodWriter& writer, const TestLog& log, std::size_t pieceBytes) {
    std::size_t gap = 0;
    std::size_t row = 0;
    std::size_t at = 0;
    while (at < log.csv.size()) {
        const std::size_t size = lod_test::wholeLinesFrom(log.csv, at, pieceBytes);
        const std::string_view piece = std::string_view(log.csv).substr(at, size);
        // The header's newline ends no row, so the piece at offset 0 counts one row fewer: a first
        // piece of the header and three rows has four newlines and gives 3.
        const std::size_t rowsInPiece =
            static_cast<std::size_t>(std::count(piece.begin(), piece.end(), '\n')) - (at == 0);
        // A piece without rows, such as the header alone, must stop here first, since row + 0 - 1
        // would wrap below zero at the start. The comparison is strict: a gap that starts exactly
        // at the piece's last row waits for the next piece.
        for (; rowsInPiece > 0 && gap < log.gaps.size() &&
               log.gaps[gap].start < log.rows[row + rowsInPiece - 1].testTime;
             ++gap) {
            writer.noteGap(log.gaps[gap]);
        }
        writer.appendWritten(at, piece);
        row += rowsInPiece;
        at += size;
    }
    // What is left starts at or after the last row, or belongs to a log without rows, so no piece
    // could bring it out.
    for (; gap < log.gaps.size(); ++gap) {
        writer.noteGap(log.gaps[gap]);
    }
    writer.finish();
}

// Each case makes one log and takes it down both paths, live in pieces and built from the finished
// CSV, then compares the two files byte for byte.
TEST(LodWriter, WritesWhileTheChargeRunsTheBytesTheBuilderMakesAfterwards) {
    struct Case {
        const char* what;
        std::size_t rows;
        std::vector<std::size_t> gapBefore;
        bool gapAtEnd;
        std::uint32_t blockRows;
        std::size_t pieceBytes;
    };
    // The sizes decide how the last block ends: 3001 rows in blocks of 8 make 375 full ones and
    // one row over, while 4096 in blocks of 16 make exactly 256. Of the gaps in the third case, 64
    // is a multiple of its block size 4, and 65 and 130 are not.
    const Case cases[] = {
        {"a row at a time, a partial last block", 3001, {700, 1500}, true, 8, 1},
        {"second-long pieces, whole blocks", 4096, {16, 17, 4000}, false, 16, 720 * 165},
        {"gaps at block edges and inside", 2000, {64, 65, 130, 1999}, true, 4, 5000},
        {"the default block size", 20000, {10000}, false, kLodDefaultBlockRows, 64 * 1024},
        {"no rows, a gap", 0, {}, true, 8, 1},
        {"one row", 1, {}, false, 8, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const TestLog log = lod_test::makeTestLog(c.rows, c.gapBefore, c.gapAtEnd);
        const auto csv = folder / "charge.bdf.csv";
        testing::writeFile(csv, log.csv);

        const auto live = folder / "live.lod";
        {
            LodWriter writer(live, c.blockRows);
            writeLive(writer, log, c.pieceBytes);
            ASSERT_FALSE(writer.failed()) << writer.failure();
            EXPECT_TRUE(writer.finished());
            EXPECT_EQ(writer.rowsWritten(), c.rows);
        }
        LodBuildOptions options;
        // Both sides need the same block size, or their bytes could not be equal.
        options.blockRows = c.blockRows;
        const LodBuildReport built = buildLod(csv, log.gaps, options);
        EXPECT_EQ(built.rows, c.rows);
        EXPECT_EQ(built.lod, folder / "charge.bdf.lod");

        const std::string liveBytes = readFile(live);
        EXPECT_EQ(liveBytes.size(), built.lodBytes);
        // Compared as a bool so that a mismatch prints the short message instead of two binary
        // files.
        EXPECT_TRUE(liveBytes == readFile(built.lod)) << "the two pyramids differ";
        const LodOpening opening = LodPyramid::open(live, csv, log.gaps);
        EXPECT_EQ(opening.problem, LodProblem::None) << opening.reason;
    }
}

TEST(LodWriter, StopsWithoutAWordAtBytesThatAreNoRowsOfTheLog) {
    const TestLog log = lod_test::makeTestLog(20);
    const std::size_t header = csvHeaderLine().size();
    // The first row's length with its newline: with a header of 100 bytes and the row's newline at
    // index 259, 259 + 1 - 100 = 160.
    const std::size_t firstRow = log.csv.find('\n', header) + 1 - header;
    const std::string rows = log.csv.substr(header);
    struct Case {
        const char* what;
        std::uint64_t offset;
        std::string bytes;
        const char* failure;
    };
    // Each case gets a fresh writer and a single piece. Those at offset `header` expect a
    // complaint about the row, not the position, so a writer must accept a first piece that begins
    // right after the header. The last case moves the first row behind the other 19.
    const Case cases[] = {
        {"another header", 0, "Time,Value\n", "does not start with the charge log's header"},
        {"a piece that does not follow", header + 1, rows, "do not follow those before"},
        {"a row cut short", header, rows.substr(0, firstRow - 1), "is not whole"},
        {"a row that is none", header, "1,2,3\n", "the row has too few cells"},
        {"time going back", header, rows.substr(firstRow) + rows.substr(0, firstRow), "goes back"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        LodWriter writer(folder / "charge.bdf.lod", 4);
        writer.appendWritten(c.offset, c.bytes);
        EXPECT_TRUE(writer.failed());
        EXPECT_NE(writer.failure().find(c.failure), std::string::npos) << writer.failure();
        // Finishing after a failure must neither throw nor make the pyramid count as finished.
        writer.finish();
        EXPECT_FALSE(writer.finished());
    }
}

TEST(LodWriter, FailsQuietlyWhereItCannotWrite) {
    TempFolder folder;
    const auto lod = folder / "missing" / "charge.bdf.lod";
    LodWriter writer(lod);
    EXPECT_TRUE(writer.failed());
    // rfind from position 0 tests for a prefix only, leaving the system's own reason after the
    // colon open.
    EXPECT_EQ(writer.failure().rfind("Cannot write " + lod.string() + ": ", 0), 0u)
        << writer.failure();
    // The header is a valid first piece, so only the failed opening can keep the writer from
    // finishing.
    writer.appendWritten(0, csvHeaderLine());
    writer.finish();
    EXPECT_FALSE(writer.finished());
}

// The program killed mid-charge: its blocks so far, no trailer; the reader
// has it made again, and the build replaces it.
TEST(LodWriter, LeftUnfinishedIsReportedAndReplacedByTheBuild) {
    TempFolder folder;
    const TestLog log = lod_test::makeTestLog(500);
    const auto csv = folder / "charge.bdf.csv";
    testing::writeFile(csv, log.csv);
    {
        // The writer goes out of scope without finish(), and its destructor must not complete the
        // file in its place.
        LodWriter writer(lodPathOf(csv), 8);
        writer.appendWritten(0, log.csv);
        ASSERT_FALSE(writer.failed()) << writer.failure();
    }
    // Integer division comes first: 500 / 8 gives 62 full blocks, so the file must exceed 62 * 200
    // = 12400 bytes, which shows that blocks reach the disk before any finish().
    EXPECT_GT(readFile(lodPathOf(csv)).size(), 500u / 8 * 200);
    const LodOpening unfinished = LodPyramid::open(csv, log.gaps);
    EXPECT_EQ(unfinished.problem, LodProblem::Unfinished);
    EXPECT_EQ(unfinished.reason, lodPathOf(csv).string() + ": it was never finished");

    buildLod(csv, log.gaps);
    EXPECT_EQ(LodPyramid::open(csv, log.gaps).problem, LodProblem::None);
    // The whole listing is compared, so a temporary file left behind by the build would fail here
    // too.
    EXPECT_EQ(testing::namesIn(folder.path()),
              (std::vector<std::string>{"charge.bdf.csv", "charge.bdf.lod", "config", "data"}));
}

} // namespace
} // namespace brevant
