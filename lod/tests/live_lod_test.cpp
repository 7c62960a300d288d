// The running charge's columns and rows: fed as the log feeds it, they are
// those of the pyramid built afterwards from the finished log, and while
// rows are not in the file yet, those of a brute-force reduction of the rows
// so far; they stay so while another thread appends; a CSV that changed or
// went away, and a feed that is no log's, are refused with a reason.

#include "lod/live_lod.h"
#include "lod/lod_builder.h"
#include "lod/lod_pyramid.h"
#include "lod_brute_force.h"
#include "lod_test_log.h"
#include "testing/temp_folder.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <set>
#include <thread>

namespace brevant {
namespace {

using lod_test::gapRows;
using lod_test::TestLog;

// Small blocks let a short log fill several levels. The LiveLod, the builder and the brute force
// have to share this size, or their columns could differ.
constexpr std::uint32_t kBlockRows = 8;

std::vector<LodColumn> bruteForce(const std::vector<ChargeRow>& all, std::size_t count,
                                  const std::vector<std::size_t>& gaps, LodChannel channel,
                                  double from, double to, std::uint32_t n) {
    return lod_test::bruteForceColumns(all, count, gaps, channel, from, to, n, kBlockRows);
}

constexpr LodChannel kChannels[] = {LodChannel::Current, LodChannel::Voltage,
                                    LodChannel::ThermistorVoltage};

// A tuple of references into `c`, so it is good only while `c` lives. The comparison is exact and
// takes in the value fields even when hasValue is false, so both sides must leave the same there.
auto fields(const LodColumn& c) {
    return std::tie(c.start, c.firstRow, c.rowCount, c.hasValue, c.first, c.min, c.max, c.last,
                    c.firstValueRow, c.minRow, c.maxRow, c.lastValueRow, c.gapBefore, c.gapInside);
}

void expectSameColumns(const std::vector<LodColumn>& got, const std::vector<LodColumn>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        ASSERT_EQ(fields(got[i]), fields(want[i])) << "column " << i;
    }
}

// Rows are compared by the text they print as, so one read back from the file equals one kept in
// memory whenever both would give the same line.
std::string lineOf(const ChargeRow& row) {
    std::string line;
    appendCsvRow(line, row);
    return line;
}

void expectSameRows(const LodRows& got, const LodRows& want) {
    EXPECT_EQ(got.more, want.more);
    ASSERT_EQ(got.rows.size(), want.rows.size());
    for (std::size_t i = 0; i < want.rows.size(); ++i) {
        EXPECT_EQ(got.rows[i].index, want.rows[i].index);
        EXPECT_EQ(lineOf(got.rows[i].row), lineOf(want.rows[i].row)) << "row " << i;
        EXPECT_EQ(got.rows[i].gapBefore, want.rows[i].gapBefore) << "row " << i;
    }
}

// Drives a LiveLod as the log does: gaps noted before the rows after them,
// rows appended, and their lines written later, in pieces of a few.
class LogFeed {
  public:
    // Starts a new charge on `live`, which must outlive the feed, as must `log`. The CSV file
    // itself is not touched: the tests put the whole log there beforehand.
    LogFeed(const TestLog& log, LiveLod& live, const std::filesystem::path& csv)
        : log_(log), live_(live), gapRows_(gapRows(log)) {
        live_.newCharge(csv);
        // The log's last line must end in a newline: the step past it then lands on csv.size() and
        // ends the loop. The size is added as one more start, so the line of row i runs from
        // lineStarts_[i] to lineStarts_[i + 1].
        for (std::size_t at = log.csv.find('\n') + 1; at < log.csv.size();
             at = log.csv.find('\n', at) + 1) {
            lineStarts_.push_back(at);
        }
        lineStarts_.push_back(log.csv.size());
    }

    // Up to `count` rows appended, with the gaps before each.
    void appendTo(std::size_t count) {
        for (; appended_ < count; ++appended_) {
            noteGapsBefore(appended_);
            live_.appendRow(log_.rows[appended_]);
        }
    }
    // The gaps before the next row, noted before it comes.
    void noteGapsBefore(std::size_t row) {
        for (std::size_t g = 0; g < gapRows_.size(); ++g) {
            // The set keeps a gap that was noted early, before its row was due, from being noted
            // again when appendTo() gets to that row.
            if (gapRows_[g] == row && noted_.insert(g).second) {
                live_.noteGap(log_.gaps[g]);
            }
        }
    }
    // The lines of the first `count` rows written.
    void writeTo(std::size_t count) {
        while (writtenRows_ < count) {
            // At most five rows a call, so blocks of 8 also fill up in the middle of a call. The
            // first piece starts at byte 0 to take in the header: writeTo(8) hands over the header
            // with rows 0 to 4, then rows 5 to 7.
            const std::size_t rows = std::min<std::size_t>(count - writtenRows_, 5);
            const std::size_t from = writtenRows_ == 0 ? 0 : lineStarts_[writtenRows_];
            const std::size_t to = lineStarts_[writtenRows_ + rows];
            live_.written(from, std::string_view(log_.csv).substr(from, to - from));
            writtenRows_ += rows;
        }
    }

    std::size_t appended() const { return appended_; }
    // The rows the noted gaps come before, as far as rows have come.
    std::vector<std::size_t> notedGapRows() const {
        std::vector<std::size_t> rows;
        for (const std::size_t g : noted_) {
            rows.push_back(std::min(gapRows_[g], appended_));
        }
        return rows;
    }
    std::vector<ChargeGap> notedGaps() const {
        std::vector<ChargeGap> gaps;
        for (const std::size_t g : noted_) {
            gaps.push_back(log_.gaps[g]);
        }
        return gaps;
    }

  private:
    const TestLog& log_;
    LiveLod& live_;
    std::vector<std::size_t> gapRows_;
    std::vector<std::size_t> lineStarts_; // of every row, and the end
    std::set<std::size_t> noted_;
    std::size_t appended_ = 0;
    std::size_t writtenRows_ = 0;
};

// A stretch of the charge: rows from the start (or, negative, back from the
// newest) and a shift in seconds.
struct Stretch {
    const char* what;
    long fromRow;
    double fromShift;
    long toRow;
    double toShift;
    std::uint32_t columns;
};

// 2000 rows in blocks of 8: three levels (250 blocks, 16, 1).
constexpr std::size_t kRows = 2000;
// The log's gaps come before rows 700, 1203 and 1204; rows 699 and 700 bound the first, and
// "inside a gap" goes one second in from each. The row numbers are fixed, so early in a charge a
// stretch can lie wholly past the newest row.
const Stretch kStretches[] = {
    {"the whole charge, wide", 0, 0, -1, 0, 700},
    {"the whole charge, one column", 0, 0, -1, 0, 1},
    {"beyond both ends", 0, -50, -1, 50, 300},
    {"the very first frames", 0, 0, 3, 0, 50},
    {"the first seconds, blocks wider than columns", 0, 0, 60, 0, 400},
    {"from inside a block to inside another", 13, 0, 1500, 0, 250},
    {"over a gap", 650, 0, 800, 0, 200},
    {"over two gaps in a row", 1150, 0, 1250, 0, 90},
    {"inside a gap", 699, 1, 700, -1, 50},
    {"from a gap into rows", 699, 1, 900, 0, 80},
    {"no thermistor voltage for blocks", 280, 0, 380, 0, 33},
    {"the newest rows", -30, 0, -1, 0, 100},
    {"inside the newest block", -3, 0, -1, 0, 10},
    {"after the newest row", -1, 1, -1, 10, 20},
};

class LiveLodTest : public ::testing::Test {
  protected:
    // One log and its file serve all the tests of the suite, so a test that harms the file has to
    // work on a copy.
    static void SetUpTestSuite() {
        folder_ = new testing::TempFolder;
        log_ = new TestLog(lod_test::makeTestLog(kRows, {700, 1203, 1204}, true));
        csv_ = *folder_ / "2025-01-01T10-00-00_COM3.bdf.csv";
        testing::writeFile(csv_, log_->csv);
    }
    static void TearDownTestSuite() {
        delete log_;
        delete folder_;
    }

    // The time comes from the finished log even when `row` is not among the first `count` rows
    // yet. Counting back stops at row 0: with 5 rows, -1 is row 4 and -30 is row 0.
    static double timeOf(long row, std::size_t count) {
        const long at = row < 0 ? std::max(0L, static_cast<long>(count) + row) : row;
        return log_->rows[static_cast<std::size_t>(at)].testTime;
    }
    static std::pair<double, double> rangeOf(const Stretch& s, std::size_t count) {
        return {timeOf(s.fromRow, count) + s.fromShift, timeOf(s.toRow, count) + s.toShift};
    }

    static testing::TempFolder* folder_;
    static TestLog* log_;
    static std::filesystem::path csv_;
};

testing::TempFolder* LiveLodTest::folder_ = nullptr;
TestLog* LiveLodTest::log_ = nullptr;
std::filesystem::path LiveLodTest::csv_;

TEST_F(LiveLodTest, AllWrittenItAnswersAsThePyramidBuiltFromTheFinishedLog) {
    LiveLod live(kBlockRows);
    LogFeed feed(*log_, live, csv_);
    // Written a few rows behind, as the log hands them over.
    for (std::size_t row = 0; row < kRows; row += 7) {
        feed.appendTo(std::min(kRows, row + 7));
        feed.writeTo(row);
    }
    feed.writeTo(kRows);
    // There is no row kRows: this notes the gaps that gapRows() puts after the last row, which
    // appendTo() does not reach.
    feed.noteGapsBefore(kRows);

    const std::filesystem::path lod = *folder_ / "built.bdf.lod";
    LodBuildOptions options;
    options.blockRows = kBlockRows;
    options.lod = lod;
    buildLod(csv_, log_->gaps, options);
    LodOpening opening = LodPyramid::open(lod, csv_, log_->gaps);
    ASSERT_EQ(opening.problem, LodProblem::None) << opening.reason;
    const LodPyramid& pyramid = *opening.pyramid;
    ASSERT_EQ(pyramid.levelCount(), 3u);

    EXPECT_EQ(live.rowCount(), pyramid.rowCount());
    EXPECT_EQ(live.firstTime(), pyramid.firstTime());
    EXPECT_EQ(live.lastTime(), pyramid.lastTime());
    const std::vector<ChargeGap> liveGaps = live.gaps();
    const std::vector<ChargeGap> builtGaps = pyramid.gaps();
    ASSERT_EQ(liveGaps.size(), builtGaps.size());
    for (std::size_t g = 0; g < builtGaps.size(); ++g) {
        EXPECT_EQ(liveGaps[g].start, builtGaps[g].start);
        EXPECT_EQ(liveGaps[g].end, builtGaps[g].end);
    }
    for (const Stretch& s : kStretches) {
        const auto [from, to] = rangeOf(s, kRows);
        for (const LodChannel channel : kChannels) {
            SCOPED_TRACE(std::string(s.what) + ", channel " +
                         std::to_string(static_cast<int>(channel)));
            expectSameColumns(live.columns(channel, from, to, s.columns),
                              pyramid.columns(channel, from, to, s.columns));
        }
        SCOPED_TRACE(s.what);
        // At most 40 rows are asked for, so the long stretches also compare `more` and the place
        // where the answer is cut.
        expectSameRows(live.rows(from, to, 40), pyramid.rows(from, to, 40));
    }
}

// The moments a chart asks at: rows appended, rows written, and whether the
// gaps before the next row are noted already.
struct Moment {
    std::size_t appended;
    std::size_t written;
    bool gapsBeforeNext;
};

TEST_F(LiveLodTest, WhileRowsAreNotWrittenItAnswersAsTheRowsSoFarReducedByBruteForce) {
    // In rising order, as the feed only goes forward, and with no more rows written than appended.
    // Among them are one block written and a single row after it (9, 8), a write that ends inside
    // a block (1372 is 171 blocks and 4 rows) and two gaps in a row of which only the first has
    // its row (1204).
    const Moment moments[] = {
        {0, 0, false},      {1, 0, false},       {5, 0, false},       {9, 8, false},
        {700, 690, true}, // a gap noted, its rows yet to come
        {1204, 1200, true}, {1500, 1372, false}, {1999, 1999, false}, {2000, 1990, true},
    };
    LiveLod live(kBlockRows);
    LogFeed feed(*log_, live, csv_);
    for (const Moment& m : moments) {
        feed.appendTo(m.appended);
        feed.writeTo(m.written);
        if (m.gapsBeforeNext) {
            feed.noteGapsBefore(m.appended);
        }
        const std::string at =
            std::to_string(m.appended) + " rows, " + std::to_string(m.written) + " written: ";
        ASSERT_EQ(live.rowCount(), m.appended);
        const std::vector<ChargeGap> gaps = live.gaps();
        ASSERT_EQ(gaps.size(), feed.notedGaps().size()) << at;
        if (m.appended == 0) {
            EXPECT_EQ(live.columns(LodChannel::Current, 0, 10, 4).size(), 4u);
            EXPECT_TRUE(live.rows(0, 1e9, 10).rows.empty());
            continue;
        }
        EXPECT_EQ(live.firstTime(), log_->rows.front().testTime);
        EXPECT_EQ(live.lastTime(), log_->rows[m.appended - 1].testTime);
        const std::vector<std::size_t> gapRows = feed.notedGapRows();
        for (const Stretch& s : kStretches) {
            const auto [from, to] = rangeOf(s, m.appended);
            // Stretches that are empty at this moment are left out: with one row appended, the
            // whole charge starts and ends at row 0.
            if (!(from < to)) {
                continue;
            }
            for (const LodChannel channel : kChannels) {
                SCOPED_TRACE(at + s.what + ", channel " +
                             std::to_string(static_cast<int>(channel)));
                expectSameColumns(
                    live.columns(channel, from, to, s.columns),
                    bruteForce(log_->rows, m.appended, gapRows, channel, from, to, s.columns));
            }
            SCOPED_TRACE(at + s.what);
            LodRows want;
            // The expected rows, picked one by one: both ends of the stretch count, and `more` is
            // set only when a 41st row is found, so exactly 40 rows leave it false.
            for (std::size_t i = 0; i < m.appended; ++i) {
                const ChargeRow& row = log_->rows[i];
                if (row.testTime < from || row.testTime > to) {
                    continue;
                }
                if (want.rows.size() == 40) {
                    want.more = true;
                    break;
                }
                // A gap still waiting for its row has the index m.appended, which `i` never
                // reaches, so it marks no row.
                const bool gapBefore = std::count(gapRows.begin(), gapRows.end(), i) > 0;
                want.rows.push_back({static_cast<std::uint32_t>(i), row, gapBefore});
            }
            expectSameRows(live.rows(from, to, 40), want);
        }
    }
}

// A window asks while the logging thread appends and writes: every answer
// over the whole charge is that of the rows so far (however many it saw),
// and the first frames, read back from the file, stay what they were.
TEST(LiveLodThreads, QueriesWhileAnotherThreadAppendsSeeTheRowsSoFar) {
#ifdef BREVANT_SANITIZED_BUILD
    // Either count must be a multiple of 16, because the logging thread's last step appends a
    // whole 16 rows: 6000 is 375 steps, 20000 is 1250.
    constexpr std::size_t kThreadRows = 6000;
#else
    constexpr std::size_t kThreadRows = 20000;
#endif
    testing::TempFolder folder;
    const TestLog log = lod_test::makeTestLog(kThreadRows, {900, 4000, 4001}, true);
    const std::filesystem::path csv = folder / "2025-01-01T10-00-00_COM3.bdf.csv";
    testing::writeFile(csv, log.csv);
    const std::vector<std::size_t> allGapRows = gapRows(log);
    // One second beyond either end, so every row lies in some column and the columns' row counts
    // add up to the rows seen.
    const double from = log.rows.front().testTime - 1;
    const double to = log.rows.back().testTime + 1;
    const double firstFrames = log.rows[40].testTime;
    // The stretch ends at row 40, long before the first gap at row 900, so these columns hold for
    // any later state of the charge and are worked out once.
    const std::vector<LodColumn> firstColumns = bruteForce(
        log.rows, kThreadRows, allGapRows, LodChannel::Voltage, from + 1, firstFrames, 200);

    LiveLod live(kBlockRows);
    // Built before the thread starts, as the constructor begins the charge; from then on only the
    // logging thread uses it. The log is read by both threads and changed by neither.
    LogFeed feed(log, live, csv);
    std::atomic<std::size_t> queries{0};
    std::atomic<bool> fed{false};
    std::atomic<bool> asking{true};
    std::thread logging([&] {
        // Once past the start, writing lags 56 rows behind appending, row - 40 against row + 16:
        // at row 48, 64 rows are in and 8 are written.
        for (std::size_t row = 0; row < kThreadRows; row += 16) {
            feed.appendTo(row + 16);
            feed.writeTo(row > 40 ? row - 40 : 0);
            // Every few blocks the window has asked once more at least.
            if (row % 256 == 0) {
                // Waits until the count moves, so the feed cannot run to its end before the window
                // has asked. `asking` ends the wait when the window stops early.
                const std::size_t seen = queries.load();
                while (queries.load() == seen && asking.load()) {
                    std::this_thread::yield();
                }
            }
        }
        feed.writeTo(kThreadRows);
        fed = true;
    });

    std::size_t lastSeen = 0;
    for (bool last = false; !last; ++queries) {
        // Read before the query, not after it: `fed` is set once the last line is written, so the
        // pass that finds it true sees all the rows, which the final check on lastSeen needs.
        last = fed.load();
        const std::uint32_t before = live.rowCount();
        const std::vector<LodColumn> columns = live.columns(LodChannel::Current, from, to, 300);
        // How many rows the answer was made from is taken from the answer itself, as rows may come
        // at any moment; the brute force then runs on just that many, with only the gaps before
        // them.
        std::size_t seen = 0;
        for (const LodColumn& column : columns) {
            seen += column.rowCount;
        }
        EXPECT_GE(seen, before);
        EXPECT_GE(seen, lastSeen);
        lastSeen = seen;
        std::vector<std::size_t> gaps;
        std::copy_if(allGapRows.begin(), allGapRows.end(), std::back_inserter(gaps),
                     [&](std::size_t row) { return row < seen; });
        expectSameColumns(columns,
                          bruteForce(log.rows, seen, gaps, LodChannel::Current, from, to, 300));
        // Past 64 rows, row 40 and the rest of its block, up to row 47, are in, so the answer no
        // longer depends on the moment.
        if (before > 64) {
            expectSameColumns(live.columns(LodChannel::Voltage, from + 1, firstFrames, 200),
                              firstColumns);
            const LodRows rows = live.rows(from, firstFrames, 100);
            EXPECT_EQ(rows.rows.size(), 41u);
            EXPECT_EQ(lineOf(rows.rows.back().row), lineOf(log.rows[40]));
        }
        // The newest rows, from memory.
        const LodRows newest = live.rows(live.lastTime() - 1, to, 1000);
        for (const LodRow& row : newest.rows) {
            EXPECT_EQ(lineOf(row.row), lineOf(log.rows[row.index]));
        }
        if (::testing::Test::HasFailure()) {
            break;
        }
    }
    // Must come before join(): the logging thread may be waiting for a query that will not come.
    asking = false;
    logging.join();
    EXPECT_EQ(lastSeen, kThreadRows);
}

// A file that can no longer be read back: what the block summaries answer
// still comes, what needs the rows raises.
TEST_F(LiveLodTest, AFileGoneOrChangedIsRefused) {
    struct Case {
        const char* what;
        void (*harm)(const std::filesystem::path& csv);
        long firstRow, lastRow; // a stretch that reads rows
        bool stale;
        const char* message;
    };
    const Case cases[] = {
        {"removed", [](const std::filesystem::path& csv) { std::filesystem::remove(csv); }, 0, 3,
         false, "Cannot read"},
        {"a row changed",
         [](const std::filesystem::path& csv) {
             std::string text = testing::readFile(csv);
             // The third byte of the second row: the inner find() gives the header's newline, the
             // outer one the first row's. Flipping one bit keeps the file's size, so only the
             // content can give the change away.
             text[text.find('\n', text.find('\n') + 1) + 3] ^= 1; // in the second row
             testing::writeFile(csv, text);
         },
         0, 3, true, "the rows from 1 differ"},
        {"cut short",
         [](const std::filesystem::path& csv) {
             // The messages count rows from 1 and name the first of the block: row 1500 is in
             // block 187, which starts at row 1496, hence 1497. Half the file ends well before it.
             std::filesystem::resize_file(csv, std::filesystem::file_size(csv) / 2);
         },
         1500, 1503, true, "the rows from 1497 are no longer there"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::filesystem::path csv = *folder_ / (std::string(c.what) + ".bdf.csv");
        testing::writeFile(csv, log_->csv);
        LiveLod live(kBlockRows);
        LogFeed feed(*log_, live, csv);
        // Everything is written before the harm, and 2000 rows are 250 full blocks, so none is
        // left half filled and the stretches below need the file.
        feed.appendTo(kRows);
        feed.writeTo(kRows);
        c.harm(csv);
        // A single column takes in all the blocks whole, so their summaries are enough and the
        // harmed file is not needed.
        const std::vector<LodColumn> whole = live.columns(LodChannel::Current, 0, 1e6, 1);
        ASSERT_EQ(whole.size(), 1u);
        EXPECT_EQ(whole[0].rowCount, kRows);
        const double from = timeOf(c.firstRow, kRows), to = timeOf(c.lastRow, kRows);
        for (int query = 0; query < 2; ++query) {
            try {
                if (query == 0) {
                    live.columns(LodChannel::Current, from, to, 10);
                } else {
                    live.rows(from, to, 10);
                }
                ADD_FAILURE() << "no error, query " << query;
            } catch (const LodStaleError& e) {
                EXPECT_TRUE(c.stale) << e.what();
                EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            } catch (const LodError& e) {
                EXPECT_FALSE(c.stale) << e.what();
                EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            }
        }
    }
}

// A feed that is no log's gives the charge up with the reason, and the
// next charge is followed afresh.
TEST_F(LiveLodTest, AFeedThatIsNoLogsGivesTheChargeUpUntilTheNext) {
    struct Case {
        const char* what;
        void (*feed)(LiveLod& live, const TestLog& log);
        const char* message;
    };
    // Each feed gets a LiveLod on which a charge has begun, and breaks one rule. The messages
    // count the rows of this charge from 1, not those of the log: rows 5 and 4 of the log are rows
    // 1 and 2 here.
    const Case cases[] = {
        {"a Test Time going back",
         [](LiveLod& live, const TestLog& log) {
             live.appendRow(log.rows[5]);
             live.appendRow(log.rows[4]);
         },
         "the Test Time of row 2 goes back"},
        {"no Test Time",
         [](LiveLod& live, const TestLog& log) {
             ChargeRow row = log.rows[0];
             row.testTime = std::nan("");
             live.appendRow(row);
         },
         "row 1 has no Test Time"},
        {"another header",
         [](LiveLod& live, const TestLog& log) {
             live.appendRow(log.rows[0]);
             live.written(0, "Time,Current\n");
         },
         "does not start with the charge log's header"},
        {"bytes that do not follow",
         [](LiveLod& live, const TestLog& log) {
             live.appendRow(log.rows[0]);
             live.appendRow(log.rows[1]);
             live.written(0, csvHeaderLine() + lineOf(log.rows[0]));
             live.written(csvHeaderLine().size() + lineOf(log.rows[0]).size() + 1,
                          lineOf(log.rows[1]));
         },
         "do not follow those before"},
        {"a row other than the one appended",
         [](LiveLod& live, const TestLog& log) {
             live.appendRow(log.rows[0]);
             live.appendRow(log.rows[1]);
             live.written(0, csvHeaderLine() + lineOf(log.rows[0]) + lineOf(log.rows[0]));
         },
         "row 2 of the file is not the one appended"},
        {"more rows written than appended",
         [](LiveLod& live, const TestLog& log) {
             live.appendRow(log.rows[0]);
             live.written(0, csvHeaderLine() + lineOf(log.rows[0]) + lineOf(log.rows[1]));
         },
         "more rows than the charge, from row 2"},
        {"a line cut",
         [](LiveLod& live, const TestLog& log) {
             live.appendRow(log.rows[0]);
             live.written(0, csvHeaderLine() + lineOf(log.rows[0]).substr(0, 20));
         },
         "row 1 of the file is not whole"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LiveLod live(kBlockRows);
        live.newCharge(csv_);
        c.feed(live, *log_);
        // What comes after is not taken.
        live.appendRow(log_->rows[1000]);
        // The rows taken before the break are given up too, not only the later one.
        EXPECT_EQ(live.rowCount(), 0u);
        EXPECT_TRUE(live.gaps().empty());
        try {
            // The feed itself raises nothing; the reason is kept and comes with the queries.
            live.columns(LodChannel::Current, 0, 1e6, 10);
            ADD_FAILURE() << "no error";
        } catch (const LodError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        EXPECT_THROW(live.rows(0, 1e6, 10), LodError);

        // The feed's constructor calls newCharge() on the same LiveLod, which ends the refusal.
        LogFeed feed(*log_, live, csv_);
        feed.appendTo(300);
        feed.writeTo(250);
        // No gaps are passed, as the first comes before row 700, past these 300. The 250 rows
        // written end inside a block, after 31 blocks and 2 rows.
        expectSameColumns(live.columns(LodChannel::Current, 0, 1e6, 50),
                          bruteForce(log_->rows, 300, {}, LodChannel::Current, 0, 1e6, 50));
    }
}

} // namespace
} // namespace brevant
