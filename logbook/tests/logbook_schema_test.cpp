/*
 * Migrates a new database in a temporary folder to the logbook's schema, then checks what that
 * schema stores, refuses and can answer through an index. Every test starts from a migrated
 * database without rows of its own, and the first two fill it through insertCharge or shorter
 * INSERTs that leave columns out. Refusals are recognised by SQLite's reason and index use by the
 * text of its query plan, so the expected strings follow SQLite's wording.
 */
#include "logbook/logbook_schema.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>
#include <string>

namespace brevant {
namespace {

using sqlite::Database;

// The placeholders are filled by position, so this column list and the arguments in insertCharge
// must change together and keep one order.
constexpr const char* kInsertCharge =
    "INSERT INTO charges (uuid, log_path, cell_id, start_time, start_unix_s, port, host,"
    " duration_s, rows, capacity_mah, energy_wh, final_capacity_mah, final_energy_wh, ir_ohm,"
    " start_voltage_v, cv_start_s, rapid_s, frame_errors, end_text, completed, note, "
    "sidecar_mtime_ns,"
    " missing) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

class LogbookSchema : public ::testing::Test {
  protected:
    LogbookSchema() : db_(folder_ / "logbook.sqlite") { applyMigrations(db_, logbookMigrations()); }

    // Varies just the values the rules are tested on; the rest is fixed. The two start times
    // agree: 09:00 at +01:00 is 08:00 UTC, which is 1772352000.
    void insertCharge(const std::string& uuid, const std::string& logPath,
                      std::int64_t completed = 1) {
        db_.prepare(kInsertCharge)
            .bindAll(uuid, logPath, "cell-7", "2026-03-01T09:00:00+01:00", std::int64_t{1772352000},
                     "COM3", "bench-pc", 5400.5, std::int64_t{5401}, 1987.5, 7.41, 1950.0, 7.3,
                     0.042, 3.61, 2400.0, 2350.0, std::int64_t{2}, "Charge complete", completed,
                     "first charge", std::int64_t{1772357400123456789}, false)
            .run();
    }

    // Declared before db_, so the folder exists when the database is opened in it and is removed
    // after the database is closed.
    testing::TempFolder folder_;
    Database db_;
};

TEST_F(LogbookSchema, AChargeKeepsEveryFigureItWasGiven) {
    insertCharge("0b7c5e1a-9d4f-4c1e-8a57-3f2d6e9b1c40", "/logs/a.csv");
    sqlite::Statement row = db_.prepare(
        "SELECT cell_id, start_time, start_unix_s, rows, capacity_mah, ir_ohm, end_text,"
        " completed, sidecar_mtime_ns, missing, rapid_s FROM charges WHERE uuid = ?");
    ASSERT_TRUE(row.bindAll("0b7c5e1a-9d4f-4c1e-8a57-3f2d6e9b1c40").step());
    EXPECT_EQ(row.text(0), "cell-7");
    EXPECT_EQ(row.text(1), "2026-03-01T09:00:00+01:00");
    EXPECT_EQ(row.integer(2), 1772352000);
    EXPECT_EQ(row.integer(3), 5401);
    // Exact comparison is right here, since a REAL column holds the same 64-bit double that was
    // bound.
    EXPECT_EQ(row.real(4), 1987.5);
    EXPECT_EQ(row.real(5), 0.042);
    EXPECT_EQ(row.text(6), "Charge complete");
    EXPECT_EQ(row.integer(7), 1);
    // Needs the full 64-bit integer: near this size neighbouring doubles lie 256 apart, so a
    // detour through a double would change the last digits.
    EXPECT_EQ(row.integer(8), 1772357400123456789);
    EXPECT_EQ(row.integer(9), 0);
    EXPECT_EQ(row.real(10), 2350.0);
}

// The row of u1 is what the first two cases collide with. Every case breaks a single rule, so the
// reason expected can come from that rule alone.
TEST_F(LogbookSchema, AChargeThatBreaksARuleIsRefused) {
    insertCharge("u1", "/logs/a.csv");
    const struct {
        const char* name;
        std::function<void()> insert;
        const char* reason;
    } cases[] = {
        {"a second row of one charge", [&] { insertCharge("u1", "/logs/b.csv"); },
         "UNIQUE constraint failed: charges.uuid"},
        {"a second charge of one log", [&] { insertCharge("u2", "/logs/a.csv"); },
         "UNIQUE constraint failed: charges.log_path"},
        {"completed neither 0 nor 1", [&] { insertCharge("u3", "/logs/c.csv", 2); },
         "CHECK constraint failed: completed IN (0, 1)"},
        {"a text for a figure",
         [&] {
             // The unit is what makes this text unacceptable: a plain "1987" would be converted to
             // 1987.0 and stored, even in a strictly typed table.
             db_.prepare("INSERT INTO charges (uuid, log_path, start_time, start_unix_s,"
                         " capacity_mah) VALUES (?, ?, ?, ?, ?)")
                 .bindAll("u4", "/logs/d.csv", "2026-03-01T09:00:00Z", 0, "1987 mAh")
                 .run();
         },
         "cannot store TEXT value in REAL column charges.capacity_mah"},
        {"no start time",
         [&] {
             db_.prepare("INSERT INTO charges (uuid, log_path, start_unix_s) VALUES (?, ?, ?)")
                 .bindAll("u5", "/logs/e.csv", 0)
                 .run();
         },
         "NOT NULL constraint failed: charges.start_time"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.insert();
            // Records the failure without leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << "no error";
        } catch (const SqliteError& e) {
            EXPECT_EQ(e.reason(), c.reason);
        }
    }
}

// The lists a user waits for read the charges in the order of an index,
// without sorting them first.
TEST_F(LogbookSchema, ChargesAreListedInTheOrderOfAnIndex) {
    const struct {
        const char* name;
        const char* query;
        const char* index;
    } cases[] = {
        {"a cell's, oldest first",
         "SELECT uuid FROM charges WHERE cell_id = ? ORDER BY start_unix_s",
         "charges_by_cell_and_start"},
        {"a cell's, newest first",
         "SELECT uuid FROM charges WHERE cell_id = ? ORDER BY start_unix_s DESC",
         "charges_by_cell_and_start"},
        {"all, newest first", "SELECT uuid FROM charges ORDER BY start_unix_s DESC LIMIT ?",
         "charges_by_start"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sqlite::Statement plan = db_.prepare(std::string("EXPLAIN QUERY PLAN ") + c.query);
        // In the last query this value is the LIMIT, where a text would not do, but EXPLAIN QUERY
        // PLAN describes the query without running it.
        plan.bind(1, "cell-7");
        std::string steps;
        while (plan.step()) {
            // Column 3 of a plan's row is its readable detail; the ones before it are numbers.
            steps += plan.text(3) + "\n";
        }
        // An index that also held uuid would be reported as USING COVERING INDEX, which this
        // search does not match.
        EXPECT_NE(steps.find(std::string("USING INDEX ") + c.index), std::string::npos) << steps;
        // SQLite reports a separate sort as a step that uses a TEMP B-TREE.
        EXPECT_EQ(steps.find("TEMP B-TREE"), std::string::npos) << steps;
    }
}

} // namespace
} // namespace brevant
