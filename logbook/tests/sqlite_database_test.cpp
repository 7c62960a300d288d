/*
 * Tests the wrapper around SQLite on real files: binding and reading values, refusing unbound
 * ones, transactions, error messages, and writing from two processes. The tests share nothing but
 * the way they name their file, as the fixture gives each its own folder. Where a result could be
 * just one connection's view, it is read through another.
 */
#include "counting_writer.h"
#include "logbook/logbook_error.h"
#include "logbook/sqlite_database.h"
#include "testing/run_in_child.h"
#include "testing/temp_folder.h"

#include <chrono>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

namespace brevant {
namespace {

using sqlite::Database;
using sqlite::Statement;

class SqliteDatabase : public ::testing::Test {
  protected:
    std::filesystem::path file() const { return folder_ / "test.sqlite"; }

    testing::TempFolder folder_;
};

TEST_F(SqliteDatabase, ValuesComeBackExactlyAsBound) {
    Database db(file());
    db.execute("CREATE TABLE t (i INTEGER, r REAL, s TEXT)");
    // The text with a NUL is given its length, 6, because a string built from the bare literal
    // would end at the NUL: a, NUL, b, a space and the two bytes of one accented letter.
    const struct {
        const char* name;
        std::optional<std::int64_t> integer;
        std::optional<double> real;
        std::optional<std::string> text;
    } cases[] = {
        {"plain", 42, 3.25, "cell A"},
        {"SQL in a text", 1, 0.1, "x'); DROP TABLE t; --"},
        {"a NUL byte and bytes of UTF-8", 2, 1e-300, std::string("a\0b \xC3\xA9", 6)},
        {"the integer's ends", std::numeric_limits<std::int64_t>::min(), -0.0,
         std::to_string(std::numeric_limits<std::int64_t>::max())},
        {"all NULL", std::nullopt, std::nullopt, std::nullopt},
        {"an empty text is no NULL", 0, 0.0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Leaves the row of the current case as the sole one, which the second step below relies
        // on.
        db.execute("DELETE FROM t");
        db.prepare("INSERT INTO t VALUES (?, ?, ?)").bindAll(c.integer, c.real, c.text).run();
        Statement row = db.prepare("SELECT i, r, s FROM t");
        ASSERT_TRUE(row.step());
        // The optional readers keep NULL apart from 0 and from an empty text, which the last two
        // cases depend on.
        EXPECT_EQ(row.optionalInteger(0), c.integer);
        EXPECT_EQ(row.optionalReal(1), c.real);
        EXPECT_EQ(row.optionalText(2), c.text);
        EXPECT_FALSE(row.step());
    }
    // The table t is still the one entry in the schema, so the SQL inside a bound text stayed
    // data.
    Statement tables = db.prepare("SELECT count(*) FROM sqlite_schema");
    tables.step();
    EXPECT_EQ(tables.integer(0), 1);
}

TEST_F(SqliteDatabase, AStatementWithAnUnboundValueRefusesToRun) {
    Database db(file());
    db.execute("CREATE TABLE t (a, b)");
    Statement insert = db.prepare("INSERT INTO t VALUES (?, ?)");
    // Placeholders are counted from 1, while the columns of a result are counted from 0.
    insert.bind(1, 7);
    // A logic_error, not an SqliteError: the mistake is the caller's. The 7 bound before stays
    // bound, so binding the second value is enough for the next run.
    EXPECT_THROW(insert.run(), std::logic_error);
    insert.bind(2, 8).run();
    // A reset unbinds: the next run must bind every value anew.
    insert.reset();
    // Had the reset kept the old values, this run would have stored 7 and 9 instead of throwing.
    insert.bind(2, 9);
    EXPECT_THROW(insert.run(), std::logic_error);

    Statement rows = db.prepare("SELECT a, b FROM t");
    ASSERT_TRUE(rows.step());
    EXPECT_EQ(rows.integer(0), 7);
    EXPECT_EQ(rows.integer(1), 8);
    // Neither refused run left a row behind.
    EXPECT_FALSE(rows.step());
}

TEST_F(SqliteDatabase, AWriteTransactionIsKeptWholeOrNotAtAll) {
    Database db(file());
    db.execute("CREATE TABLE t (a)");
    db.writeTransaction([&] { db.prepare("INSERT INTO t VALUES (?)").bindAll(1).run(); });
    // The body's own exception reaches the caller after its insert is undone.
    EXPECT_THROW(db.writeTransaction([&] {
        db.prepare("INSERT INTO t VALUES (?)").bindAll(2).run();
        throw std::runtime_error("the body failed");
    }),
                 std::runtime_error);

    // Read through another connection: what this one sees could be its own
    // unfinished transaction.
    Database other(file());
    Statement rows = other.prepare("SELECT group_concat(a) FROM t");
    rows.step();
    // The 2 inserted before the throw is absent.
    EXPECT_EQ(rows.text(0), "1");
    Statement mode = other.prepare("PRAGMA journal_mode");
    mode.step();
    // With a write-ahead log, readers can go on while another connection writes.
    EXPECT_EQ(mode.text(0), "wal");
}

TEST_F(SqliteDatabase, AFailureNamesTheFileAndSqlitesReason) {
    Database db(file());
    db.execute("CREATE TABLE t (k PRIMARY KEY)");
    db.prepare("INSERT INTO t VALUES (?)").bindAll(1).run();
    const std::string name = "Logbook " + file().string() + ": ";
    // The whole message is compared: file, step that failed, SQL where there is some, and SQLite's
    // reason. In the last case the folder is missing; SQLite can create a database file, but not
    // the folder for it.
    const struct {
        const char* name;
        std::function<void()> failing;
        std::string message;
    } cases[] = {
        {"SQL that does not compile", [&] { db.prepare("SELEC 1"); },
         name + "cannot prepare \"SELEC 1\": near \"SELEC\": syntax error"},
        {"a value that breaks a constraint",
         [&] { db.prepare("INSERT INTO t VALUES (?)").bindAll(1).run(); },
         name + "cannot run \"INSERT INTO t VALUES (?)\": UNIQUE constraint failed: t.k"},
        {"a folder that is not there", [&] { Database(folder_ / "none" / "x.sqlite"); },
         "Logbook " + (folder_ / "none" / "x.sqlite").string() +
             ": cannot open the database: unable to open database file: No such file or "
             "directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.failing();
            ADD_FAILURE() << "no error";
        } catch (const SqliteError& e) {
            EXPECT_EQ(e.message(), c.message);
            // None of these failures comes from another connection's lock, so trying again would
            // not help.
            EXPECT_FALSE(e.busy());
        }
    }
}

TEST_F(SqliteDatabase, TwoProcessesWritingAtOnceLoseNoUpdate) {
    // Made before the children start, so that neither has to create it while the other writes.
    testing::makeCountingDatabase(file());
    const std::chrono::seconds limit(120);
    // Both children are started before either is waited for; otherwise they would write one after
    // the other and not compete.
    const pid_t first = testing::startInChild([&] { testing::countSteps(file(), 1); }, limit);
    const pid_t second = testing::startInChild([&] { testing::countSteps(file(), 2); }, limit);
    EXPECT_TRUE(testing::waitForChild(first).succeeded());
    EXPECT_TRUE(testing::waitForChild(second).succeeded());

    const testing::CountedSteps counted = testing::countedSteps(file());
    EXPECT_EQ(counted.rows, 2 * testing::kStepsPerWriter);
    // An update lost between the two writers would leave the counter below the sum of their steps.
    EXPECT_EQ(counted.counter, 2 * testing::kStepsPerWriter);
}

} // namespace
} // namespace brevant
