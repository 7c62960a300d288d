// The logbook's rows as the sidecars give them, and kept in line with the
// disk: a changed sidecar is read again, a vanished log marked, a new one
// found; rebuilt from nothing, the same rows.

#include "logbook/log_indexing.h"
#include "logbook/logbook_file.h"
#include "testing/charge_sidecars.h"
#include "testing/manual_time.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>
#include <regex>
#include <thread>

namespace brevant {
namespace {

using testing::ChargeFiguresGiven;
using testing::sidecarWith;
using testing::writeChargeLog;

// The capacity, duration and time in Rapid of a charge are frozen when it first completes, and the
// final capacity is kept beside them, so a later top-up does not distort a comparison between
// charges.
TEST(IndexedCharge, FiguresAreThoseOfTheFirstCompletionBesideTheFinalOnes) {
    ChargeSidecar toppedUp = sidecarWith({.capacityMah = 2000, .durationS = 3600});
    toppedUp.summary->capacityMah = 2100; // a top-up after completing
    toppedUp.summary->durationSeconds = 7200;
    // The final time in Rapid moves to 3100 s while the one at completion stays at 3000, so the
    // expected 3000 shows which of the two was read.
    toppedUp.summary->states[0].seconds = 3100;

    // A summary without figures at completion falls back to its final ones, which is why both
    // capacities are expected to be 1500.
    ChargeSidecar older = sidecarWith({.capacityMah = 1500});
    older.summary->atCompletion.reset();
    older.summary->frameErrors.reset();

    // Without a summary the figures come from the checkpoint: 360 As divided by 3.6 is 100 mAh. It
    // is the capacity so far and the final one at once, while the durations stay empty because
    // nothing has completed.
    ChargeSidecar running = sidecarWith({});
    running.summary.reset();
    running.checkpoint.rows = 42;
    running.checkpoint.chargeAs = 360; // 100 mAh
    running.checkpoint.firstVoltage = 3.5;

    const struct {
        const char* name;
        ChargeSidecar sidecar;
        double capacity, finalCapacity;
        std::optional<double> completionDuration, rapid;
        bool completed;
        std::string end;
    } cases[] = {
        {"topped up", toppedUp, 2000, 2100, 3600, 3000, true, "completed"},
        {"older program's summary", older, 1500, 1500, 3600, 3000, true, "completed"},
        {"running", running, 100, 100, std::nullopt, std::nullopt, false, "running"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const IndexedCharge charge =
            indexedChargeOf("/logs/2026-12-01T08-00-00_COM3.bdf.csv", c.sidecar, 7, 0);
        // The -1 stands in for a missing capacity, so that the comparison fails with a message
        // instead of reading an empty optional.
        EXPECT_DOUBLE_EQ(charge.capacityMah.value_or(-1), c.capacity);
        EXPECT_DOUBLE_EQ(charge.finalCapacityMah.value_or(-1), c.finalCapacity);
        EXPECT_EQ(charge.completionDurationS, c.completionDuration);
        EXPECT_EQ(charge.rapidS, c.rapid);
        EXPECT_EQ(charge.completed, c.completed);
        EXPECT_EQ(charge.endText, c.end);
        EXPECT_EQ(charge.sidecarMtimeNs, 7);
        // The port is taken from the log's name, from the part after the underscore.
        EXPECT_EQ(charge.port, "COM3");
        EXPECT_EQ(charge.cell->id, "A17");
    }
}

// The name holds local time without a zone, so the result hangs on the zone of the process. It is
// set for the whole process, and tzset() has to follow for the change to be taken up.
TEST(IndexedCharge, TheStartIsTheNamesLocalTimeWithItsOffset) {
    ::setenv("TZ", "Europe/Berlin", 1);
    ::tzset();
    // Both charges have to be made while the Berlin zone is in force, since the offset is worked
    // out here and kept as text.
    const IndexedCharge winter =
        indexedChargeOf("/l/2026-12-01T08-00-00_COM3.bdf.csv", sidecarWith({}), {}, 0);
    const IndexedCharge summer =
        indexedChargeOf("/l/2026-07-01T08-00-00_COM3.bdf.csv", sidecarWith({}), {}, 0);
    ::unsetenv("TZ");
    ::tzset();
    EXPECT_EQ(winter.startTime, "2026-12-01T08:00:00+01:00");
    // 08:00 at +01:00 is 07:00 UTC. In July the same clock time carries +02:00.
    EXPECT_EQ(winter.startUnixS, 1796108400);
    EXPECT_EQ(summer.startTime, "2026-07-01T08:00:00+02:00");
}

TEST(IndexedCharge, ALogWithoutAnIdGetsOneMadeFromItsPathTheSameEachTime) {
    ChargeSidecar sidecar = sidecarWith({});
    const IndexedCharge first = indexedChargeOf("/logs/a.bdf.csv", sidecar, {}, 0);
    // The detour through "." names the same file, so the path has to be normalised before the id
    // is made from it.
    const IndexedCharge again = indexedChargeOf("/logs/./a.bdf.csv", sidecar, {}, 0);
    const IndexedCharge other = indexedChargeOf("/logs/b.bdf.csv", sidecar, {}, 0);
    // The pattern asks for version 8, the UUID form left open for custom content, and for the
    // standard variant, whose digit is 8, 9, a or b.
    EXPECT_TRUE(std::regex_match(
        first.uuid,
        std::regex("[0-9a-f]{8}-[0-9a-f]{4}-8[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << first.uuid;
    EXPECT_EQ(first.uuid, again.uuid);
    EXPECT_NE(first.uuid, other.uuid);
    // An id in the sidecar goes before the one made from the path.
    sidecar.chargeId = "0b7c5e1a-9d4f-4c1e-8a57-3f2d6e9b1c40";
    EXPECT_EQ(indexedChargeOf("/logs/a.bdf.csv", sidecar, {}, 0).uuid, *sidecar.chargeId);
}

// Gives each test a folder of its own with the logs and the logbook side by side. A test may
// delete the logbook file and open it again to start from nothing while the logs stay.
class LogIndexing : public ::testing::Test {
  protected:
    Logbook openedLogbook() { return Logbook(openLogbook(file_, time_).database); }

    // The logbook leaves out rows marked missing when asked with an empty filter, and gives the
    // newest charge first. The tests rely on both.
    std::vector<std::string> presentLogs(Logbook& logbook) {
        std::vector<std::string> logs;
        for (const IndexedCharge& charge : logbook.charges({})) {
            logs.push_back(charge.log.filename().string());
        }
        return logs;
    }

    // A sidecar written again within the file system's time resolution
    // would look unchanged: the time moves on first.
    static void touchLater(const std::filesystem::path& csv, const ChargeSidecar& sidecar) {
        // The old time has to be read before the sidecar is written over. Setting it one second
        // later then makes the change visible however fast the test runs.
        const auto before = std::filesystem::last_write_time(sidecarPathOf(csv));
        writeSidecarAtomically(sidecarPathOf(csv), sidecar);
        std::filesystem::last_write_time(sidecarPathOf(csv), before + std::chrono::seconds(1));
    }

    // The folder is declared first because the two paths below are built from it, and members are
    // initialised in the order of their declaration.
    testing::TempFolder folder_;
    std::filesystem::path logs_ = folder_ / "charges";
    std::filesystem::path file_ = folder_ / "logbook.sqlite";
    testing::ManualTime time_;
};

TEST_F(LogIndexing, ReindexReadsChangedSidecarsMarksVanishedLogsAndFindsNewOnes) {
    const auto first = writeChargeLog(logs_, 1, sidecarWith({}));
    // Two folders down, so that indexing has to search the tree and not just its top.
    const auto second = writeChargeLog(logs_ / "bench" / "deep", 2, sidecarWith({}));
    const auto third = writeChargeLog(logs_, 3, sidecarWith({}));
    Logbook logbook = openedLogbook();
    const std::filesystem::path folders[] = {logs_};
    std::vector<std::size_t> told;
    EXPECT_EQ(
        reindex(logbook, folders, [&](std::size_t done, std::size_t) { told.push_back(done); }),
        (IndexingCounts{.logs = 3, .added = 3}));
    EXPECT_EQ(told, (std::vector<std::size_t>{1, 2, 3}));

    ChargeSidecar noted = sidecarWith({});
    noted.note = "new contacts";
    touchLater(second, noted);
    // Removes the log itself. Its row is to stay in the logbook, marked as missing.
    std::filesystem::remove(third);
    const auto fourth = writeChargeLog(logs_, 4, sidecarWith({}));

    // Reconciling looks at the rows only: it does not find the new log.
    EXPECT_EQ(reconcile(logbook),
              (IndexingCounts{.logs = 3, .updated = 1, .unchanged = 1, .missing = 1}));
    EXPECT_EQ(logbook.chargeAt(second)->note, "new contacts");
    EXPECT_TRUE(logbook.chargeAt(third)->missing);
    // The second log was begun a day after the first, so it comes first. The third is gone from
    // the list though its row remains.
    EXPECT_EQ(presentLogs(logbook),
              (std::vector{second.filename().string(), first.filename().string()}));

    // Three logs are on the disk now: the first and second, unchanged since reconciling, and the
    // fourth, which is new. The vanished third is not counted.
    EXPECT_EQ(reindex(logbook, folders), (IndexingCounts{.logs = 3, .added = 1, .unchanged = 2}));
    EXPECT_EQ(presentLogs(logbook).front(), fourth.filename().string());

    // Back where it was: present again, read again.
    writeChargeLog(logs_, 3, sidecarWith({}));
    // The row of the third log was kept, so its return counts as an update and not as an addition.
    EXPECT_EQ(reconcile(logbook), (IndexingCounts{.logs = 4, .updated = 1, .unchanged = 3}));
    EXPECT_FALSE(logbook.chargeAt(third)->missing);
}

// Covers the three kinds of row that have to come out the same: one whose id is made from the
// path, one whose id is in the sidecar, and one for a log that has no sidecar.
TEST_F(LogIndexing, RebuiltFromNothingTheLogbookHasTheSameRows) {
    ChargeSidecar withoutId = sidecarWith({.cellId = ""});
    writeChargeLog(logs_, 1, withoutId);
    ChargeSidecar withId = sidecarWith({});
    withId.chargeId = "0b7c5e1a-9d4f-4c1e-8a57-3f2d6e9b1c40";
    writeChargeLog(logs_, 2, withId);
    std::ofstream(logs_ / "2026-12-03T08-00-00_COM4.bdf.csv") << "a log without its sidecar\n";
    const std::filesystem::path folders[] = {logs_};
    std::vector<IndexedCharge> before;
    {
        // The inner scope closes the logbook before its file is removed. Otherwise the open
        // connection would go on using the deleted file.
        Logbook logbook = openedLogbook();
        reindex(logbook, folders);
        before = logbook.charges({});
    }
    std::filesystem::remove(file_);
    Logbook logbook = openedLogbook();
    EXPECT_EQ(reindex(logbook, folders).unreadable, 1);
    // Whole rows are compared, so anything in a row that depended on the moment of indexing would
    // show up here.
    EXPECT_EQ(logbook.charges({}), before);
    ASSERT_EQ(before.size(), 3u);
    EXPECT_EQ(before[0].port, "COM4");
    // An absent problem becomes an empty text, in which nothing is found, so the check fails
    // without reading an empty optional.
    EXPECT_NE(before[0].problem.value_or("").find("Cannot read"), std::string::npos);
    EXPECT_EQ(before[0].endText, "unreadable");
}

// Two readers may overlap: one reads the sidecar, the other reads a later version and stores it,
// then the first stores what it has. The sidecar's time decides between them, not the order of
// writing.
TEST_F(LogIndexing, ARowOfANewerVersionOfTheSidecarIsNotReplacedByAnOlderOnesRead) {
    const auto csv = writeChargeLog(logs_, 1, sidecarWith({.capacityMah = 2000}));
    Logbook logbook = openedLogbook();
    IndexedCharge older = readIndexedCharge(csv);
    IndexedCharge newer = older;
    newer.capacityMah = 2100;
    newer.sidecarMtimeNs = *older.sidecarMtimeNs + 1;
    logbook.put(newer);
    logbook.put(older); // read first, written last
    EXPECT_EQ(logbook.chargeAt(csv)->capacityMah, 2100);
    older.sidecarMtimeNs.reset(); // a row whose sidecar's age is not known replaces it
    logbook.put(older);
    EXPECT_EQ(logbook.chargeAt(csv)->capacityMah, 2000);
}

// Both logs carry the same charge id, and the logbook keeps one row per id, so one of the two has
// to give way.
TEST_F(LogIndexing, TwoLogsOfOneChargeKeepTheRowOfTheSidecarChangedLast) {
    ChargeSidecar original = sidecarWith({.capacityMah = 2000});
    original.chargeId = "0b7c5e1a-9d4f-4c1e-8a57-3f2d6e9b1c40";
    ChargeSidecar converted = sidecarWith({.capacityMah = 2050});
    converted.chargeId = original.chargeId;
    const auto older = writeChargeLog(logs_ / "a", 1, original);
    const auto newer = writeChargeLog(logs_ / "b", 1, converted);
    // Written one right after the other, the sidecars could have the same time. Five seconds
    // between them leave no doubt about which is newer.
    std::filesystem::last_write_time(sidecarPathOf(newer),
                                     std::filesystem::last_write_time(sidecarPathOf(older)) +
                                         std::chrono::seconds(5));
    // Read in either order, the newer sidecar's row is the one kept.
    for (const bool newerFirst : {false, true}) {
        SCOPED_TRACE(newerFirst);
        // Each order starts from an empty logbook. The one from the round before is already
        // closed, as it went out of scope.
        std::filesystem::remove(file_);
        Logbook logbook = openedLogbook();
        logbook.put(readIndexedCharge(newerFirst ? newer : older));
        logbook.put(readIndexedCharge(newerFirst ? older : newer));
        const std::vector<IndexedCharge> charges = logbook.charges({});
        ASSERT_EQ(charges.size(), 1u);
        EXPECT_EQ(charges[0].log, newer);
        EXPECT_EQ(charges[0].capacityMah, 2050);
    }
}

// Three charges share a cell. The charge of day 9 is the latest that describes it, and the one of
// day 12 gives its id alone, so it must not wipe out the description.
TEST_F(LogIndexing, ACellIsDescribedAsItsNewestChargeTellsWhateverTheOrderRead) {
    ChargeSidecar early = sidecarWith({});
    early.cell->name = "first pack";
    early.cell->ratedCapacityMah = 2000;
    ChargeSidecar late = sidecarWith({});
    late.cell->name = "pack, rewrapped";
    late.cell->chemistry = "Li-ion";
    const auto earlyLog = writeChargeLog(logs_, 1, early);
    const auto lateLog = writeChargeLog(logs_, 9, late);
    writeChargeLog(logs_, 12, sidecarWith({})); // by its id alone
    for (const bool lateFirst : {false, true}) {
        SCOPED_TRACE(lateFirst);
        std::filesystem::remove(file_);
        Logbook logbook = openedLogbook();
        logbook.put(readIndexedCharge(lateFirst ? lateLog : earlyLog));
        logbook.put(readIndexedCharge(lateFirst ? earlyLog : lateLog));
        // Brings in the charge of day 12, and meets the two already stored without letting them
        // change the description.
        reindex(logbook, std::span(&logs_, 1));
        const std::optional<CellInfo> cell = logbook.cell("A17");
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->name, "pack, rewrapped");
        EXPECT_EQ(cell->chemistry, "Li-ion");
        // The description is taken whole from one charge: the 2000 mAh of the earlier one is not
        // carried over into the later one, which names no rated capacity.
        EXPECT_EQ(cell->ratedCapacityMah, std::nullopt);
        const std::vector<LoggedCell> cells = logbook.cells();
        ASSERT_EQ(cells.size(), 1u);
        EXPECT_EQ(cells[0].charges, 3);
        // The last start is that of day 12, although the description comes from day 9.
        EXPECT_EQ(cells[0].lastStart.value_or("").substr(0, 10), "2026-12-12");
    }
}

} // namespace
} // namespace brevant
