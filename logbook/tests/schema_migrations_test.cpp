/*
 * Applies short lists of migrations to a database file and checks which of them ran, in what
 * order, and what remains after a failure or a refusal. The schema version that SQLite keeps as
 * user_version tells applyMigrations where to go on, and the rows of the table applied show what
 * really ran.
 */
#include "logbook/schema_migrations.h"
#include "testing/temp_folder.h"

#include <array>
#include <gtest/gtest.h>
#include <string>

namespace brevant {
namespace {

using sqlite::Database;

// Each migration leaves its number in `applied`, so that the order in which
// they ran, and whether one ran twice, shows.
constexpr std::array kThree{
    Migration{1, "CREATE TABLE applied (n INTEGER); INSERT INTO applied VALUES (1);"},
    Migration{2, "INSERT INTO applied VALUES (2);"},
    Migration{3, "INSERT INTO applied VALUES (3);"},
};

// Gives the numbers in one line, such as "1 2 3"; a migration run twice would repeat its number.
// Without rows group_concat yields NULL, which is read here as an empty text.
std::string applied(Database& db) {
    sqlite::Statement rows = db.prepare("SELECT group_concat(n, ' ') FROM applied");
    rows.step();
    return rows.text(0);
}

bool hasTable(Database& db, const std::string& name) {
    sqlite::Statement table = db.prepare("SELECT count(*) FROM sqlite_schema WHERE name = ?");
    table.bindAll(name).step();
    return table.integer(0) == 1;
}

class SchemaMigrations : public ::testing::Test {
  protected:
    std::filesystem::path file() const { return folder_ / "test.sqlite"; }
    testing::TempFolder folder_;
};

TEST_F(SchemaMigrations, TheMissingOnesApplyInOrderAndOnlyOnce) {
    // How many of them an older program applied before.
    for (const std::size_t before : {0U, 1U, 2U, 3U}) {
        SCOPED_TRACE(before);
        // The database of the round before was closed at the end of its scope, so every round
        // starts from a new file.
        std::filesystem::remove(file());
        Database db(file());
        if (before > 0) {
            applyMigrations(db, std::span(kThree).first(before));
        }
        // The result is the version reached, not the number applied: it is 3 even when nothing was
        // missing.
        EXPECT_EQ(applyMigrations(db, kThree), 3);
        EXPECT_EQ(applyMigrations(db, kThree), 3);
        EXPECT_EQ(applied(db), "1 2 3");
        // Read through a second connection, which shows that the version is in the file.
        EXPECT_EQ(Database(file()).userVersion(), 3);
    }
}

TEST_F(SchemaMigrations, AFailingMigrationLeavesTheDatabaseAsItWas) {
    const std::array failingSecond{
        Migration{1, "CREATE TABLE applied (n INTEGER); INSERT INTO applied VALUES (1);"},
        Migration{2, "CREATE TABLE later (n); INSERT INTO nowhere VALUES (2);"},
    };
    Database db(file());
    // The first migration succeeds and the second fails after creating its table, yet the checks
    // below find neither table and version 0: the pending migrations are undone together.
    EXPECT_THROW(applyMigrations(db, failingSecond), SqliteError);
    EXPECT_EQ(db.userVersion(), 0);
    EXPECT_FALSE(hasTable(db, "applied"));
    EXPECT_FALSE(hasTable(db, "later"));
    // The same database takes the good migrations afterwards.
    EXPECT_EQ(applyMigrations(db, kThree), 3);
}

TEST_F(SchemaMigrations, ANewerDatabaseIsRefusedAndLeftUnchanged) {
    Database db(file());
    // The table is there but empty, so that a row written by migration 2 or 3 would show.
    db.execute("CREATE TABLE applied (n INTEGER); PRAGMA user_version = 4");
    try {
        applyMigrations(db, kThree);
        ADD_FAILURE() << "no error";
    } catch (const NewerSchemaError& e) {
        EXPECT_EQ(e.message(), "Logbook " + file().string() +
                                   ": its schema version is 4, and this program knows 3 at most");
        EXPECT_EQ(e.version(), 4);
    }
    EXPECT_EQ(db.userVersion(), 4);
    EXPECT_EQ(applied(db), "");
}

} // namespace
} // namespace brevant
