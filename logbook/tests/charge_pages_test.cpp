// The logbook's charges a window at a time: counted and paged in any of the
// list's orders, narrowed by its filters, flagged as the cell's trend flags
// them, and read through an index, never all of them, for a window.

#include "logbook/charge_pages.h"
#include "logbook/charge_trend.h"
#include "logbook/logbook_file.h"
#include "testing/manual_time.h"
#include "testing/temp_folder.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <set>

namespace brevant {
namespace {

constexpr std::int64_t kFirstStart = 1'780'000'000;
constexpr std::int64_t kHour = 3600;

// Charges of every kind a list meets: ties in every column, figures left
// out, no cell, unreadable sidecars, missing logs, notes with LIKE's own
// characters, start voltages on the fences' band and a few charges that
// lost a third of their capacity.
IndexedCharge syntheticCharge(int n) {
    // Everything follows from n alone, so a test can work out by hand which charges a query should
    // find. The divisors differ from one trait to the next, which makes the traits meet in many
    // combinations.
    IndexedCharge charge;
    charge.uuid = "charge-" + std::to_string(n);
    char name[40];
    // Padded to six digits, so that the paths sort as text in the order of n.
    std::snprintf(name, sizeof name, "/logs/%06d.bdf.csv", n);
    charge.log = name;
    // Integer division gives three charges the same start: 0, 1 and 2 start together, 3, 4 and 5
    // an hour later. Within such a group only the path decides the order.
    charge.startUnixS = kFirstStart + (n / 3) * kHour;
    charge.startTime = "start " + std::to_string(charge.startUnixS);
    charge.port = "COM" + std::to_string(1 + n % 4);
    charge.host = n % 5 == 0 ? "lab-2" : "bench-pc";
    // Every seventh charge has no cell, the others one of C0 to C5: charge 6 is in C0, charge 7 in
    // none.
    if (n % 7 != 0) {
        charge.cell = CellInfo{"C" + std::to_string(n % 6), {}, {}, {}, {}};
    }
    charge.missing = n % 23 == 0;
    if (n % 10 == 0) {
        charge.note = "50%_off";
    } else if (n % 10 == 5) {
        charge.note = "contacts cleaned";
    }
    // An unreadable sidecar leaves the figures unset. The return comes after the cell, the note
    // and the missing mark, so such a charge still has those and can meet the filters on them.
    if (n % 17 == 0) {
        charge.endText = "unreadable";
        charge.problem = "Not a charge log sidecar: syntax error";
        return charge;
    }
    charge.completed = n % 9 != 0;
    charge.endText = charge.completed ? "completed" : "interrupted";
    charge.startVoltageV = 3.60 + 0.01 * (n % 8);
    if (n % 11 != 0) {
        // Usually 2000 to 2039 mAh. Every twenty-ninth charge gets 1300 to 1339 instead: charge 29
        // has 1300 + 203 % 40 = 1303. Every eleventh has no capacity at all.
        charge.capacityMah = (n % 29 == 0 ? 1300.0 : 2000.0) + (n * 7) % 40;
    }
    charge.energyWh = 7.0 + 0.01 * (n % 13);
    if (n % 13 != 0) {
        charge.irOhm = 0.050 + 0.001 * (n % 5);
    }
    charge.durationS = 3000.0 + (n * 53) % 900;
    charge.rapidS = 2400.0 + (n * 31) % 200;
    if (charge.completed) {
        // Only a completed charge has this figure, a minute short of its whole length: charge 1
        // lasts 3053 s and completed at 2993 s.
        charge.completionDurationS = *charge.durationS - 60;
    }
    return charge;
}

std::vector<IndexedCharge> syntheticCharges(int count) {
    std::vector<IndexedCharge> charges;
    for (int n = 0; n < count; ++n) {
        charges.push_back(syntheticCharge(n));
    }
    return charges;
}

class ChargePages : public ::testing::Test {
  protected:
    // The members are initialized in the order they are declared, so folder_ and time_ exist
    // before the logbook is opened, and charges_ is filled before the body puts it in.
    ChargePages() : logbook_(openLogbook(folder_ / "logbook.sqlite", time_).database) {
        logbook_.put(charges_);
    }

    // Works out in plain C++ what a query should return: the charges kept by the filter, without
    // those whose log is missing, sorted by before(). The tests hold the SQL's answer against it,
    // so it must not call the paging code itself.
    std::vector<std::string> expectedLogs(const std::function<bool(const IndexedCharge&)>& keep,
                                          ChargeColumn column, bool descending) const {
        std::vector<IndexedCharge> kept;
        for (const IndexedCharge& charge : charges_) {
            if (!charge.missing && keep(charge)) {
                kept.push_back(charge);
            }
        }
        std::stable_sort(kept.begin(), kept.end(), [&](const auto& a, const auto& b) {
            return before(a, b, column, descending);
        });
        std::vector<std::string> logs;
        for (const IndexedCharge& charge : kept) {
            logs.push_back(charge.log.string());
        }
        return logs;
    }

    // The list's order: the column's value, a charge without it last, then
    // the log's path, both in the same direction.
    static bool before(const IndexedCharge& a, const IndexedCharge& b, ChargeColumn column,
                       bool descending) {
        using Key = std::optional<std::variant<double, std::string>>;
        // A column gives either numbers or texts for all charges, never a mix, so comparing two
        // variants compares their values. An empty key stands for a charge without the figure.
        const auto key = [column](const IndexedCharge& c) -> Key {
            const auto number = [](std::optional<double> v) { return v ? Key(*v) : Key(); };
            switch (column) {
            case ChargeColumn::Start:
                return Key(static_cast<double>(c.startUnixS));
            case ChargeColumn::Cell:
                return c.cell ? Key(c.cell->id) : Key();
            case ChargeColumn::Port:
                return Key(c.port);
            case ChargeColumn::Duration:
                return number(c.durationS);
            case ChargeColumn::Capacity:
                return number(c.capacityMah);
            case ChargeColumn::Energy:
                return number(c.energyWh);
            case ChargeColumn::InternalResistance:
                return number(c.irOhm);
            case ChargeColumn::End:
                return Key(c.endText);
            case ChargeColumn::Note:
                return Key(c.note);
            }
            return Key();
        };
        const Key ka = key(a);
        const Key kb = key(b);
        // Decided before the direction is looked at: a charge without the value comes after one
        // that has it, ascending and descending alike.
        if (ka.has_value() != kb.has_value()) {
            return ka.has_value();
        }
        if (ka != kb) {
            return descending ? *kb < *ka : *ka < *kb;
        }
        // Paths are unique, so no two charges are left tied and the expected order is the only one
        // possible.
        return descending ? b.log.string() < a.log.string() : a.log.string() < b.log.string();
    }

    // Reads the whole list window by window and joins the windows. A row skipped or repeated at a
    // border between two windows then shows as a difference from the expected list.
    std::vector<std::string> pagedLogs(const ChargeQuery& query, std::int64_t pageRows) {
        std::vector<std::string> logs;
        for (std::int64_t offset = 0;; offset += pageRows) {
            const std::vector<PagedCharge> page = chargePage(logbook_, query, offset, pageRows);
            for (const PagedCharge& row : page) {
                logs.push_back(row.charge.log.string());
            }
            // A window that is not full is the last. When the rows fill the windows exactly, one
            // more read returns an empty window and ends the loop.
            if (static_cast<std::int64_t>(page.size()) < pageRows) {
                return logs;
            }
        }
    }

    // The order of these members matters: the logbook is built from folder_ and time_ and, being
    // declared after them, is destroyed before them, while the folder still exists.
    testing::TempFolder folder_;
    testing::ManualTime time_;
    Logbook logbook_;
    std::vector<IndexedCharge> charges_ = syntheticCharges(400);
};

constexpr ChargeColumn kColumns[] = {ChargeColumn::Start,
                                     ChargeColumn::Cell,
                                     ChargeColumn::Port,
                                     ChargeColumn::Duration,
                                     ChargeColumn::Capacity,
                                     ChargeColumn::Energy,
                                     ChargeColumn::InternalResistance,
                                     ChargeColumn::End,
                                     ChargeColumn::Note};

// Two filters, nine columns and two directions. Of the 400 charges 18 are missing, so the
// unfiltered list has 382 rows: eleven windows of 32 and a last one of 30.
TEST_F(ChargePages, WindowsInEveryOrderTileTheMatchingChargesInThatOrder) {
    const struct {
        const char* name;
        ChargeQuery query;
        std::function<bool(const IndexedCharge&)> keep;
    } cases[] = {
        {"all charges", {}, [](const IndexedCharge&) { return true; }},
        {"one cell",
         {.cells = CellChoice::cell("C3")},
         [](const IndexedCharge& c) { return c.cell && c.cell->id == "C3"; }},
    };
    for (const auto& c : cases) {
        for (const ChargeColumn column : kColumns) {
            for (const bool descending : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + ", column " +
                             std::to_string(static_cast<int>(column)) +
                             (descending ? " descending" : " ascending"));
                ChargeQuery query = c.query;
                query.sortBy = column;
                query.descending = descending;
                const auto expected = expectedLogs(c.keep, column, descending);
                // The count has to agree with the rows, as it is asked for separately from them.
                EXPECT_EQ(chargeCount(logbook_, query), static_cast<std::int64_t>(expected.size()));
                EXPECT_EQ(pagedLogs(query, 32), expected);
            }
        }
    }
    // An offset past the last row and a window of no rows both give an empty page, not an error.
    EXPECT_TRUE(chargePage(logbook_, {}, 10'000, 32).empty());
    EXPECT_TRUE(chargePage(logbook_, {}, 0, 0).empty());
}

TEST_F(ChargePages, EachFilterKeepsOnlyTheChargesItNames) {
    const std::int64_t day = 24 * kHour;
    // Several texts are chosen to go wrong if taken as SQL or as wildcards. The cell with the
    // quote would match every row if pasted into the statement, and contacts_cleaned would find
    // the note "contacts cleaned" if its underscore stood for any character. Both must find
    // nothing.
    const struct {
        const char* name;
        ChargeQuery query;
        std::function<bool(const IndexedCharge&)> keep;
    } cases[] = {
        {"no cell", {.cells = CellChoice::noCell()}, [](const auto& c) { return !c.cell; }},
        {"a cell nobody named",
         {.cells = CellChoice::cell("C3' OR 1=1 --")},
         [](const auto&) { return false; }},
        {"a percent sign and an underscore taken literally",
         {.text = "0%_"},
         [](const auto& c) { return c.note == "50%_off"; }},
        {"an underscore matches no other character",
         {.text = "contacts_cleaned"},
         [](const auto&) { return false; }},
        {"text in the note, in another case",
         {.text = "CONTACTS"},
         [](const auto& c) { return c.note == "contacts cleaned"; }},
        {"text in the host", {.text = "lab-2"}, [](const auto& c) { return c.host == "lab-2"; }},
        {"text in the end",
         {.text = "interrupt"},
         [](const auto& c) { return c.endText == "interrupted"; }},
        {"text in the path",
         {.text = "/000123."},
         [](const auto& c) { return c.log == "/logs/000123.bdf.csv"; }},
        {"text in the cell and the path",
         {.text = "c5"},
         [](const auto& c) { return c.cell && c.cell->id == "C5"; }},
        {"a day's charges",
         {.fromUnixS = kFirstStart + day, .beforeUnixS = kFirstStart + 2 * day},
         [&](const auto& c) {
             // The first second is included and the last is not. With three charges an hour the
             // second day holds charges 72 to 143; 92, 115 and 138 are missing, which leaves 69
             // rows, more than one window of 64.
             return c.startUnixS >= kFirstStart + day && c.startUnixS < kFirstStart + 2 * day;
         }},
        {"a port", {.port = "COM2"}, [](const auto& c) { return c.port == "COM2"; }},
        {"an end", {.endText = "unreadable"}, [](const auto& c) { return c.problem.has_value(); }},
        {"a cell's charges on one port that completed",
         {.cells = CellChoice::cell("C1"), .port = "COM2", .endText = "completed"},
         [](const auto& c) {
             // All three conditions must hold. Charge 13 passes; 19 is on another port, 49 has no
             // cell, and 85 is in C1 on COM2 but its sidecar is unreadable.
             return c.cell && c.cell->id == "C1" && c.port == "COM2" && c.endText == "completed";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The queries above set no order, so this also checks the default one: by start, newest
        // first.
        const auto expected = expectedLogs(c.keep, ChargeColumn::Start, true);
        EXPECT_EQ(chargeCount(logbook_, c.query), static_cast<std::int64_t>(expected.size()));
        EXPECT_EQ(pagedLogs(c.query, 64), expected);
    }
}

TEST_F(ChargePages, APagedChargeIsTheRowAsTheLogbookReadsItFlaggedAsTheCellsTrendFlagsIt) {
    // The flags of every cell's trend, by log path, gathered first so that each paged row can be
    // looked up.
    std::map<std::string, std::vector<fences::FlaggedFigure>> trendFlags;
    for (const LoggedCell& cell : logbook_.cells()) {
        for (const TrendEntry& entry : cellTrend(logbook_, cell.cell.id)) {
            trendFlags[entry.charge.log.string()] = entry.outliers;
        }
    }
    // Turns each flag into a tuple of its figure's key, its value and both ends of its fence,
    // which can be compared and which shows what differs.
    const auto keyOf = [](const std::vector<fences::FlaggedFigure>& flags) {
        std::vector<std::tuple<std::string, double, double, double>> keys;
        for (const auto& flag : flags) {
            keys.emplace_back(figureKey(flag.figure), flag.value, flag.fence.low, flag.fence.high);
        }
        return keys;
    };
    // Eleven charges have both a cell and a capacity near 1300 mAh: the multiples of 29 up to 377,
    // without 203, which has no cell, and 319, which has no capacity.
    int flagged = 0;
    // A window larger than the 400 charges, so every listed row is checked.
    for (const PagedCharge& row : chargePage(logbook_, {}, 0, 1000)) {
        SCOPED_TRACE(row.charge.log.string());
        EXPECT_EQ(row.charge, logbook_.chargeAt(row.charge.log));
        // A charge without a cell is in no trend; the map then gives an empty list, so its row
        // must carry no flags.
        EXPECT_EQ(keyOf(row.outliers), keyOf(trendFlags[row.charge.log.string()]));
        flagged += row.outliers.empty() ? 0 : 1;
    }
    // The charges that lost capacity, and no more than a few others.
    EXPECT_GE(flagged, 5);
    // The lower bound keeps the comparison above from passing on empty lists alone; this one
    // catches fences that flag ordinary charges.
    EXPECT_LE(flagged, 40);
}

TEST_F(ChargePages, TheOverviewCountsTheCellsAsTheLogbookDoesAndListsThePortsAndEnds) {
    // Descriptions from the newest charge that gave one.
    IndexedCharge described = syntheticCharge(1);
    // Charge 1 again, with the same uuid and log, now with a full description of its cell. The
    // synthetic charges name their cells by id alone.
    described.cell = CellInfo{"C1", "spare pack", "NiMH", 2000.0, 1.2};
    // The other charges start within 133 hours of the first, so this one is the newest by far and
    // its description is the one to show.
    described.startUnixS += 1000 * kHour;
    logbook_.put(described);
    std::int64_t all = 0;
    std::int64_t noCell = 0;
    std::set<std::string> ports;
    std::set<std::string> ends;
    // Still counted from charges_, which holds the earlier form of charge 1: its cell id, port and
    // end text have not changed, so the tallies are the same.
    for (const IndexedCharge& charge : charges_) {
        if (!charge.missing) {
            ++all;
            noCell += charge.cell ? 0 : 1;
            ports.insert(charge.port);
            ends.insert(charge.endText);
        }
    }
    const ChargeOverview overview = chargeOverview(logbook_);
    EXPECT_EQ(overview.allCharges, all);
    EXPECT_EQ(overview.noCell, noCell);
    const std::vector<LoggedCell> expected = logbook_.cells();
    // Asserted, not just expected: the loop below indexes both lists by the same number.
    ASSERT_EQ(overview.cells.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].cell.id);
        EXPECT_EQ(overview.cells[i].cell, expected[i].cell);
        EXPECT_EQ(overview.cells[i].charges, expected[i].charges);
        EXPECT_EQ(overview.cells[i].lastStart, expected[i].lastStart);
    }
    // C1 is expected second, after C0. Without this line the comparison above would also pass if
    // both sides had lost the description.
    EXPECT_EQ(overview.cells[1].cell.name, "spare pack");
    // A set holds each port once and in order, so the overview must list them sorted and without
    // repeats.
    EXPECT_EQ(overview.ports, std::vector<std::string>(ports.begin(), ports.end()));
    EXPECT_EQ(overview.endTexts, std::vector<std::string>(ends.begin(), ends.end()));
}

TEST_F(ChargePages, ADroppedChargeLeavesTheListAndTheOthersStay) {
    const ChargeQuery query{.text = "/logs/00000"};
    // The text matches the paths of charges 0 to 9, ten in all, of which nine are listed.
    ASSERT_EQ(chargeCount(logbook_, query), 9); // 000000 is missing
    dropCharge(logbook_, "/logs/000004.bdf.csv");
    // The same log written with a needless "./": it must be found under its plain path.
    dropCharge(logbook_, "/logs/./000005.bdf.csv");
    // Dropping a log the logbook does not have is no error and takes nothing away, so nine less
    // two leaves seven.
    dropCharge(logbook_, "/logs/no-such.bdf.csv");
    EXPECT_EQ(chargeCount(logbook_, query), 7);
    EXPECT_FALSE(logbook_.chargeAt("/logs/000004.bdf.csv"));
    EXPECT_FALSE(logbook_.chargeAt("/logs/000005.bdf.csv"));
    EXPECT_TRUE(logbook_.chargeAt("/logs/000006.bdf.csv"));
}

TEST(ContainsPattern, TakesLikesWildcardsAndItsEscapeLiterally) {
    // Percent sign, underscore and backslash each get a backslash in front; a quote stays as it
    // is. The literals double every backslash, so the pattern for 50% is really %50\%%. An empty
    // text gives %%, which matches any text.
    const std::pair<const char*, const char*> cases[] = {
        {"", "%%"},         {"A17", "%A17%"},       {"50%", "%50\\%%"},
        {"a_b", "%a\\_b%"}, {"C:\\x", "%C:\\\\x%"}, {"'; DROP", "%'; DROP%"},
    };
    for (const auto& [text, pattern] : cases) {
        EXPECT_EQ(containsPattern(text), pattern) << text;
    }
}

// A hundred copies of a thousand charges, each copy a later span of time:
// the order of the whole is known from that of the thousand.
class ChargePagesOfAHundredThousand : public ::testing::Test {
  protected:
    static constexpr int kBase = 1000;
    static constexpr int kCopies = 100;
    // The thousand charges start within 333 hours, so copies 400 hours apart do not overlap: every
    // charge of one copy is newer than all those of the copy before.
    static constexpr std::int64_t kSpan = 400 * kHour; // past the thousand's starts

    // Filled once for all tests of this class, because a hundred thousand rows are slow to make.
    // The tests share the logbook and so must only read it.
    static void SetUpTestSuite() {
        folder_ = new testing::TempFolder;
        testing::ManualTime time;
        logbook_ = new Logbook(openLogbook(*folder_ / "logbook.sqlite", time).database);
        const std::vector<IndexedCharge> base = syntheticCharges(kBase);
        logbook_->put(base);
        // Logbook::put prepares its statements for each row; a hundred
        // thousand would take seconds. The copies are the same rows.
        logbook_->database().writeTransaction([] {
            // copy counts from 1 to ?1, here 99, and each number is joined with all thousand rows;
            // with the originals that makes 100,000. The uuid and the path take in the number
            // because both must be unique: /logs/000005.bdf.csv becomes /logs/7/000005.bdf.csv in
            // copy 7. The INSERT names no columns, so the SELECT has to list them in the order of
            // CREATE TABLE charges and must change along with it.
            logbook_->database()
                .prepare("WITH RECURSIVE copy(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM copy"
                         " WHERE i < ?1)"
                         " INSERT INTO charges SELECT c.uuid || '-' || copy.i,"
                         " replace(c.log_path, '/logs/', '/logs/' || copy.i || '/'), c.cell_id,"
                         " c.start_time, c.start_unix_s + copy.i * ?2, c.port, c.host,"
                         " c.duration_s, c.completion_duration_s, c.rows, c.capacity_mah,"
                         " c.energy_wh, c.final_capacity_mah, c.final_energy_wh, c.ir_ohm,"
                         " c.start_voltage_v, c.cv_start_s, c.rapid_s, c.frame_errors,"
                         " c.end_text, c.completed, c.note, c.sidecar_mtime_ns, c.problem,"
                         " c.missing FROM charges c, copy")
                .bindAll(kCopies - 1, kSpan)
                .run();
        });
        for (const IndexedCharge& charge : base) {
            if (!charge.missing) {
                present_.push_back(charge);
            }
        }
        // Comparing the pairs with > sorts by start and then by path, both descending, as the list
        // does by default.
        std::sort(present_.begin(), present_.end(), [](const auto& a, const auto& b) {
            return std::pair(a.startUnixS, a.log.string()) >
                   std::pair(b.startUnixS, b.log.string());
        });
    }
    static void TearDownTestSuite() {
        // The logbook goes first, so that its database is closed before its folder.
        delete logbook_;
        delete folder_;
    }

    // The log at `position` of all charges newest first.
    static std::string logAt(std::int64_t position) {
        // 44 of the thousand are missing, so each copy lists 956 charges. The newest copy, 99,
        // comes first: position 0 is its newest charge, and position 956 is the newest of copy 98.
        const auto perCopy = static_cast<std::int64_t>(present_.size());
        const std::int64_t copy = kCopies - 1 - position / perCopy;
        const std::string log = present_[static_cast<std::size_t>(position % perCopy)].log.string();
        // Copy 0 is the original rows, with their paths unchanged. For the others substr(6) cuts
        // off "/logs/" and the copy's number goes in between, as the SQL above does it.
        return copy == 0 ? log : "/logs/" + std::to_string(copy) + "/" + log.substr(6);
    }

    static inline testing::TempFolder* folder_ = nullptr;
    static inline Logbook* logbook_ = nullptr;
    static inline std::vector<IndexedCharge> present_;
};

TEST_F(ChargePagesOfAHundredThousand, AWindowHoldsExactlyItsRowsWhereverItIs) {
    const std::int64_t total = kCopies * static_cast<std::int64_t>(present_.size());
    ASSERT_EQ(chargeCount(*logbook_, {}), total);
    // The first rows, some from the middle and the last hundred. The middle offset is 47,807, the
    // eighth row of copy 49; at the end only 100 of the 256 rows asked for are left.
    for (const std::int64_t offset : {std::int64_t{0}, total / 2 + 7, total - 100}) {
        SCOPED_TRACE(offset);
        const std::vector<PagedCharge> page = chargePage(*logbook_, {}, offset, 256);
        ASSERT_EQ(page.size(),
                  std::min<std::size_t>(256, static_cast<std::size_t>(total - offset)));
        // Each row is compared with the one logAt() works out, so a window of the right size at
        // the wrong place fails too.
        for (std::size_t i = 0; i < page.size(); ++i) {
            ASSERT_EQ(page[i].charge.log.string(), logAt(offset + static_cast<std::int64_t>(i)))
                << i;
        }
    }
}

TEST_F(ChargePagesOfAHundredThousand, AWindowInTheListsOrderIsReadThroughAnIndexNotSorted) {
    // The plan is checked instead of the time taken, so the result does not depend on how fast the
    // machine is. The index names are those created in the schema and have to be changed here if
    // they change there.
    const struct {
        const char* name;
        ChargeQuery query;
        const char* index;
    } cases[] = {
        {"all charges newest first", {}, "charges_by_start"},
        {"all charges oldest first", {.descending = false}, "charges_by_start"},
        {"a day's charges",
         {.fromUnixS = kFirstStart, .beforeUnixS = kFirstStart + 24 * kHour},
         "charges_by_start"},
        {"one cell's", {.cells = CellChoice::cell("C2")}, "charges_by_cell_and_start"},
    };
    for (const auto& c : cases) {
        const std::string plan = chargePagePlan(*logbook_, c.query);
        SCOPED_TRACE(std::string(c.name) + ":\n" + plan);
        EXPECT_NE(plan.find(c.index), std::string::npos);
        // Only charges of the same start are sorted, by their path.
        EXPECT_EQ(plan.find("USE TEMP B-TREE FOR ORDER BY"), std::string::npos);
    }
}

} // namespace
} // namespace brevant
