// brevant-log export on a log of 20,000 rows whose pyramid has blocks of 8
// rows (four levels): the rows of a stretch byte for byte, the rows a chart
// of N columns draws against a reduction of every row by the same rule, a
// pyramid that cannot be used made again, and the errors.

#include "../../../lod/tests/lod_test_log.h"
#include "lod/lod_builder.h"
#include "lod/lod_pyramid.h"
#include "log_tool_fixture.h"

#include <algorithm>
#include <charconv>
#include <gtest/gtest.h>

namespace brevant {
namespace {

namespace fs = std::filesystem;
using testing::LogRun;
using testing::readFile;
using testing::writeFile;

// Checks the export command against answers worked out from the rows in memory. The fixture writes
// a generated log, its sidecar with the gaps and a pyramid into a temporary folder before a test
// runs, and keeps the log's lines so that expected output can be put together from row numbers.
// One helper finds the rows of a stretch by a plain scan, another thins them to those a chart
// draws, and the tests compare output, error stream and exit status with that. The test that
// spoils files puts them back after a case, since its cases share one folder.
constexpr std::uint32_t kBlockRows = 8;

// Gives the shortest digits that read back as the same double, so a bound made from time(row)
// falls exactly on that row. to_chars writes no terminator, hence the string is built from two
// pointers.
std::string text(double value) {
    char buffer[32];
    return {buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr};
}

class LogExport : public ::testing::Test {
  protected:
    void SetUp() override {
        log_ = lod_test::makeTestLog(20000, {5000, 12000});
        std::size_t at = 0;
        // Cuts after the newline, so joined lines give back the file's bytes. The text must end in
        // a newline: without one, npos + 1 is 0 and the loop would begin again.
        while (at < log_.csv.size()) {
            const std::size_t end = log_.csv.find('\n', at) + 1;
            lines_.push_back(log_.csv.substr(at, end - at));
            at = end;
        }
        // The header and one line a row: the tests count on row i being lines_[i + 1].
        ASSERT_EQ(lines_.size(), log_.rows.size() + 1);
        writeFile(csv_, log_.csv);
        // The sidecar gets the same gaps as the pyramid built below, so the two agree on where the
        // log breaks off.
        ChargeSidecar sidecar = testing::sidecarWith({});
        sidecar.gaps = log_.gaps;
        writeSidecarAtomically(sidecarPathOf(csv_), sidecar);
        LodBuildOptions options;
        options.blockRows = kBlockRows;
        buildLod(csv_, log_.gaps, options);
    }

    double time(std::size_t row) const { return log_.rows[row].testTime; }

    LogRun run(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), {"export", csv_.string()});
        return testing::runInProcess(folder_, arguments);
    }

    std::string linesOf(const std::vector<std::size_t>& rows) const {
        // With no rows the text is the header alone, which is what an empty stretch must export.
        std::string out = lines_.front();
        for (const std::size_t row : rows) {
            out += lines_[row + 1];
        }
        return out;
    }

    std::vector<std::size_t> rowsIn(double from, double to) const {
        std::vector<std::size_t> rows;
        for (std::size_t i = 0; i < log_.rows.size(); ++i) {
            // Both ends belong to the stretch, so from == to still finds the rows of that one
            // time.
            if (time(i) >= from && time(i) <= to) {
                rows.push_back(i);
            }
        }
        return rows;
    }

    // Every row of [from, to] in its column of time, but the rows of a
    // block wholly inside whose first and last rows fall in neighbouring
    // columns in its first row's; then each column's first and last row and
    // the earliest rows of its least and greatest current and voltage.
    std::vector<std::size_t> drawnRows(double from, double to, std::uint32_t n) const {
        // The borders come from the pyramid's own columnStart, so a row near one cannot land in
        // another column here through different rounding.
        std::vector<double> starts;
        for (std::uint32_t c = 0; c < n; ++c) {
            starts.push_back(LodPyramid::columnStart(from, to, n, c));
        }
        const auto columnOf = [&](double t) {
            // The last start not after t: with starts 0, 10 and 20, t = 10 gives upper_bound index
            // 2, so column 1. A t before the first start would wrap below zero, so callers pass
            // times within the stretch.
            return static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), t) -
                                            starts.begin()) -
                   1;
        };
        std::vector<std::vector<std::size_t>> columns(n);
        for (const std::size_t i : rowsIn(from, to)) {
            std::size_t c = columnOf(time(i));
            // The block that holds row i: for i = 13 it is rows 8 to 15. The min keeps a short
            // last block inside the log.
            const std::size_t first = i / kBlockRows * kBlockRows;
            const std::size_t last = std::min(first + kBlockRows, log_.rows.size()) - 1;
            // The bounds are tested first, so columnOf is not asked about a time outside the
            // stretch. A block cut by from or to, or spread over more than two columns, keeps its
            // rows in their own columns.
            if (time(first) >= from && time(last) <= to &&
                columnOf(time(last)) == columnOf(time(first)) + 1) {
                c = columnOf(time(first));
            }
            // Rows arrive in ascending order, so front() and back() are the column's first and
            // last.
            columns[c].push_back(i);
        }
        std::vector<std::size_t> drawn;
        for (const std::vector<std::size_t>& rows : columns) {
            if (rows.empty()) {
                continue;
            }
            drawn.push_back(rows.front());
            drawn.push_back(rows.back());
            // Two ends plus two extremes for each of two channels: at most six rows a column.
            for (std::optional<double> ChargeRow::*channel :
                 {&ChargeRow::current, &ChargeRow::voltage}) {
                std::optional<std::size_t> least, greatest;
                for (const std::size_t i : rows) {
                    const std::optional<double>& v = log_.rows[i].*channel;
                    if (!v) {
                        continue;
                    }
                    // The strict comparison keeps the earliest of equal values: of 3.6, 3.5, 3.5
                    // the second is the least.
                    if (!least || *v < *(log_.rows[*least].*channel)) {
                        least = i;
                    }
                    if (!greatest || *v > *(log_.rows[*greatest].*channel)) {
                        greatest = i;
                    }
                }
                // The first value found sets both, so least also vouches for greatest. A channel
                // with no value in the column adds nothing.
                if (least) {
                    drawn.push_back(*least);
                    drawn.push_back(*greatest);
                }
            }
        }
        // One row may be picked several times, as when a column holds a single row, but the export
        // writes it once and in log order.
        std::sort(drawn.begin(), drawn.end());
        drawn.erase(std::unique(drawn.begin(), drawn.end()), drawn.end());
        return drawn;
    }

    testing::TempFolder folder_;
    // Initialised from folder_, which must therefore stay declared above it.
    fs::path csv_ = folder_ / "charges" / "2026-12-01T08-00-00_COM3.bdf.csv";
    lod_test::TestLog log_;
    std::vector<std::string> lines_; // the header first
};

TEST_F(LogExport, TheRowsOfAStretchAreTheLogsLines) {
    std::vector<std::size_t> all(log_.rows.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        all[i] = i;
    }
    // The case of one millisecond below rests on this pair, so a change to the generated log stops
    // the test here.
    ASSERT_EQ(time(795), time(796)); // two rows in one millisecond
    // Row 1003 is the fourth of its block (125 × 8 + 3), and the 0.0001 s added to its time leaves
    // it out. The case within a gap needs a gap of at least 2 s, or --from would come after --to
    // and be refused.
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        std::vector<std::size_t> rows;
    } cases[] = {
        {"the whole log", {}, all},
        {"from inside a block to a row inside another, over a gap",
         {"--from", text(time(1003) + 0.0001), "--to", text(time(17004))},
         rowsIn(time(1003) + 0.0001, time(17004))},
        {"one millisecond of two rows",
         {"--from", text(time(795)), "--to", text(time(795))},
         {795, 796}},
        {"within a gap", {"--from", text(time(4999) + 1), "--to", text(time(5000) - 1)}, {}},
        {"from the end on", {"--from", text(time(19999) + 1)}, {}},
        {"up to before the first row", {"--to", "0.1"}, {}},
        {"up to a row", {"--to", text(time(2000))}, rowsIn(0, time(2000))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LogRun exported = run(c.arguments);
        EXPECT_EQ(exported.status, 0) << exported.err;
        EXPECT_EQ(exported.err, "");
        EXPECT_EQ(exported.out, linesOf(c.rows));
    }
    // The program writes the same bytes on its standard output.
    const LogRun program = testing::runProgram(folder_, {"export", csv_.string()});
    EXPECT_EQ(program.status, 0) << program.err;
    // Compared inside EXPECT_TRUE, so a mismatch does not print 20,000 rows twice.
    EXPECT_TRUE(program.out == log_.csv);
}

TEST_F(LogExport, PointsKeepTheRowsEachColumnDraws) {
    // 300 columns hold about 67 rows each on average and 2,000 hold 10, against blocks of 8. The
    // last case has 21 rows for 3 columns, just above the 18 that could all be kept.
    const struct {
        const char* name;
        double from, to;
        std::uint32_t points;
    } cases[] = {
        {"the whole log in one column", time(0), time(19999), 1},
        {"the whole log, columns wider than blocks", time(0), time(19999), 300},
        {"columns about a block wide", time(0), time(19999), 2000},
        {"from and to inside blocks, over a gap", time(4000) + 0.0003, time(13000) - 0.0003, 997},
        {"a gap inside a column", time(4990), time(5010), 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::size_t> drawn = drawnRows(c.from, c.to, c.points);
        // Makes sure the case leaves rows out; otherwise it would pass without testing the choice
        // of rows.
        ASSERT_LT(drawn.size(), rowsIn(c.from, c.to).size());
        const LogRun exported =
            run({"--from", text(c.from), "--to", text(c.to), "--points", std::to_string(c.points)});
        EXPECT_EQ(exported.status, 0) << exported.err;
        EXPECT_EQ(exported.out, linesOf(drawn));
    }
    // No more than six rows a column: every row.
    const LogRun few = run({"--from", text(time(100)), "--to", text(time(399)), "--points", "50"});
    // 300 rows for 50 columns are exactly six a column, the most that still comes out whole.
    EXPECT_EQ(few.out, linesOf(rowsIn(time(100), time(399))));
    // The one-row spikes of the log, one a column at most, are kept.
    const LogRun narrow = run({"--points", "40"});
    // 40 columns keep at most 240 of the 20,000 rows, so a spike comes through by being an extreme
    // of its column.
    for (const std::size_t spike : {3u, 1000u, 1997u, 11u, 1510u}) {
        EXPECT_NE(narrow.out.find(lines_[spike + 1]), std::string::npos) << spike;
    }
}

TEST_F(LogExport, APyramidThatCannotBeUsedIsMadeAgain) {
    const fs::path lod = lodPathOf(csv_);
    // Both the source of the damaged copies and what is put back after a case.
    const std::string good = readFile(lod);
    const std::size_t row = 10000;
    const std::string changedLine = [&] {
        std::string line = lines_[row + 1];
        // Changes the last character of the first field and keeps the line's length, so neither
        // the file's size nor its number of rows gives the change away.
        line[line.find(',') - 1] = line[line.find(',') - 1] == '1' ? '2' : '1';
        return line;
    }();
    const struct {
        const char* name;
        std::function<void()> spoil;
        std::string told; // in the note on the error stream
        bool beside;      // the pyramid made there
        int notes = 1;    // lines on the error stream
    } cases[] = {
        {"missing", [&] { fs::remove(lod); }, " has no pyramid yet; making the pyramid ", true},
        {"damaged",
         [&] {
             std::string bytes = good;
             // Flips one bit and leaves the length alone, so the file is complete but its content
             // differs.
             bytes[bytes.size() / 2] ^= 0x20;
             writeFile(lod, bytes);
         },
         "its checksum does not match; making the pyramid ", true},
        {"unfinished", [&] { writeFile(lod, good.substr(0, good.size() - 64)); },
         "it was never finished; making the pyramid ", true},
        {"stale: a row added", [&] { writeFile(csv_, log_.csv + lines_.back()); },
         csv_.string() + " changed since its pyramid " + lod.string() + " was made: it has ", true},
        {"stale: a row changed in place",
         [&] {
             // Row 10000 counts from zero, so the message calls it 10001. It is also the first row
             // of a block, 1250 × 8.
             std::string bytes = log_.csv;
             bytes.replace(bytes.find(lines_[row + 1]), changedLine.size(), changedLine);
             writeFile(csv_, bytes);
         },
         csv_.string() + " changed since its pyramid " + lod.string() +
             " was made: the rows from 10001 differ",
         true},
        {"its place cannot be written",
         [&] {
             // A directory in the pyramid's place keeps a file from being written there.
             fs::remove(lod);
             fs::create_directory(lod);
         },
         "; making the pyramid in a temporary file", false, 2},
        {"the sidecar cannot be read", [&] { writeFile(sidecarPathOf(csv_), "{"); },
         "; making the pyramid in a temporary file (", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.spoil();
        // Read after the spoiling: the stale cases change the log, and the export must give the
        // rows it has now.
        const std::string csv = readFile(csv_);
        // The pyramid may be gone or a directory by now; both count as empty text.
        const std::string lodBefore = fs::is_regular_file(lod) ? readFile(lod) : "";
        const LogRun exported = run({});
        EXPECT_EQ(exported.status, 0) << exported.err;
        EXPECT_TRUE(exported.out == csv);
        EXPECT_NE(exported.err.find(c.told), std::string::npos) << exported.err;
        EXPECT_EQ(std::count(exported.err.begin(), exported.err.end(), '\n'), c.notes)
            << exported.err;
        if (c.beside) {
            // A second run would print a note again if the first had not left a usable pyramid.
            EXPECT_EQ(run({}).err, ""); // made beside, and used
        } else {
            // A pyramid made in a temporary file must leave what stood beside the log as it was.
            EXPECT_EQ(fs::is_regular_file(lod) ? readFile(lod) : "", lodBefore);
            EXPECT_EQ(fs::directory_iterator(csv_.parent_path()) == fs::directory_iterator(),
                      false);
        }
        // The next case starts from the good log.
        fs::remove_all(lod);
        // Log, sidecar and pyramid are all put back, whichever of them the case spoiled, so that
        // the next case shows its own fault alone.
        writeFile(csv_, log_.csv);
        ChargeSidecar sidecar = testing::sidecarWith({});
        sidecar.gaps = log_.gaps;
        writeSidecarAtomically(sidecarPathOf(csv_), sidecar);
        writeFile(lod, good);
    }
}

TEST_F(LogExport, LogsThatCannotBeExportedSayWhy) {
    const fs::path foreign = folder_ / "charges" / "foreign.bdf.csv";
    // The name ends like a log's, so the file gets past the check of the name and is refused for
    // its header.
    writeFile(foreign, "a,b\n1,2\n");
    const fs::path missing = folder_ / "charges" / "missing.bdf.csv";
    // Status 1 is for a log that cannot be read, 2 for a command line that is refused.
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::string err; // its last line
    } cases[] = {
        {{"export", missing.string()},
         1,
         "brevant-log: Cannot open " + missing.string() + ": No such file or directory\n"},
        {{"export", foreign.string()},
         1,
         "brevant-log: " + foreign.string() + ", line 1: the header is not that of a charge log\n"},
        {{"export", (folder_ / "charges").string()},
         2,
         "brevant-log: LOG must be a charge log's CSV (*.bdf.csv), not " +
             (folder_ / "charges").string() + "\n"},
        {{"export", csv_.string(), "--from", "9", "--to", "8.5"},
         2,
         "brevant-log: --from 9 is after --to 8.5 (--help lists the options)\n"},
        {{"export", csv_.string(), "--points", "65537"},
         2,
         "brevant-log: --points needs a whole number from 1 to 65536, not '65537' (--help lists "
         "the options)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments[1]);
        const LogRun refused = testing::runInProcess(folder_, c.arguments);
        EXPECT_EQ(refused.status, c.status);
        // Nothing may reach the output before the refusal, not even a header.
        EXPECT_EQ(refused.out, "");
        EXPECT_TRUE(refused.err.ends_with(c.err)) << refused.err;
    }
    // A file that is no log gets no pyramid.
    EXPECT_FALSE(fs::exists(lodPathOf(foreign)));
}

} // namespace
} // namespace brevant
