/*
 * Puts logbook files in various states on the disk, opens them through openLogbook() and checks
 * what becomes of them. A file that can serve opens with its charges and without a notice. One
 * that cannot is moved to a dated name beside it, a new empty logbook takes its place, and the
 * notice names the reason and both paths. The files are made with SQLite itself, in a temporary
 * folder, and the clock is set by the test so that the dated name is known beforehand.
 */
#include "logbook/logbook_file.h"
#include "logbook/logbook_schema.h"
#include "testing/manual_time.h"
#include "testing/temp_folder.h"
#include "testing/unprivileged.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace brevant {
namespace {

using sqlite::Database;

// The wall clock an hour ahead of UTC, whatever the machine's zone: the
// broken file's name is the local time 2026-03-01 09:00:00.
class OneHourEast : public testing::ManualTime {
  public:
    std::int64_t localWallClockMs(std::int64_t unixMs) const override { return unixMs + 3'600'000; }
};

// A count without grouping yields one row even for an empty table, so there is a value to read
// after the step.
std::int64_t chargeCount(Database& db) {
    sqlite::Statement count = db.prepare("SELECT count(*) FROM charges");
    count.step();
    return count.integer(0);
}

// Writes straight to the table, without the Logbook class. It opens no transaction, so the row
// belongs to whichever one the caller has open on this connection. The start given in seconds is
// the same moment as the text beside it, 08:00 UTC.
void addCharge(Database& db, const std::string& uuid, const std::string& note = "") {
    db.prepare("INSERT INTO charges (uuid, log_path, start_time, start_unix_s, note)"
               " VALUES (?, ?, ?, ?, ?)")
        .bindAll(uuid, "/logs/" + uuid + ".csv", "2026-03-01T09:00:00+01:00", 1772352000, note)
        .run();
}

class LogbookFile : public ::testing::Test {
  protected:
    std::filesystem::path file() const { return folder_ / "logbook.sqlite"; }
    std::filesystem::path brokenFile() const {
        return folder_ / "logbook.sqlite.broken-20260301T090000";
    }

    // A current logbook with `charges` charges in it, closed.
    void makeLogbook(int charges) const {
        // The connection closes when the function returns. As the last one on the file, it brings
        // the write-ahead log back into it, so tests may cut or overwrite the file alone.
        Database db(file());
        applyMigrations(db, logbookMigrations());
        // One transaction around all the rows spares a commit for every single charge.
        db.writeTransaction([&] {
            for (int i = 0; i < charges; ++i) {
                // The long notes give the file its size: 400 of them are 80,000 bytes, about 20
                // pages of 4096, enough for a tenth page to exist and be damaged.
                addCharge(db, "charge-" + std::to_string(i), std::string(200, 'n'));
            }
        });
    }

    testing::TempFolder folder_;
    OneHourEast time_;
};

// Each case leaves a file that fails at another point: not a database, cut off, damaged inside,
// too new, foreign, or no file at all. The reason is compared word for word, so SQLite's own
// messages are part of what is expected.
TEST_F(LogbookFile, AFileThatCannotServeIsMovedAsideAndANewLogbookMade) {
    const struct {
        const char* name;
        std::function<void()> make; // puts the file in place
        std::string reason;
    } cases[] = {
        {"random bytes",
         [&] {
             // A fixed seed gives the same bytes on every run.
             std::mt19937 random(7);
             std::string bytes(8192, '\0');
             for (char& b : bytes) {
                 b = static_cast<char>(random());
             }
             testing::writeFile(file(), bytes);
         },
         "file is not a database"},
        {"a logbook cut short",
         [&] {
             makeLogbook(400);
             std::filesystem::resize_file(file(), std::filesystem::file_size(file()) / 2);
         },
         "database disk image is malformed"},
        {"a logbook with a damaged page",
         [&] {
             makeLogbook(400);
             std::string bytes = testing::readFile(file());
             // Pages count from 1, so offset 9 * 4096 is the start of page 10, the page named in
             // the expected reason. The 16 bytes cover its header, which no longer states a valid
             // page type.
             bytes.replace(9 * 4096, 16, 16, '\xFF');
             testing::writeFile(file(), bytes);
         },
         "the integrity check found: Page 10: btreeInitPage() returns error code 11"},
        {"a newer schema",
         [&] {
             makeLogbook(1);
             // One above the version this program knows. When the schema moves on, this number and
             // the two in the expected reason have to move with it.
             Database(file()).execute("PRAGMA user_version = 2");
         },
         "its schema version is 2, and this program knows 1 at most"},
        {"another program's database",
         [&] { Database(file()).execute("CREATE TABLE contacts (name TEXT)"); },
         "it is a database of another program"},
        {"a folder in its place", [&] { std::filesystem::create_directory(file()); },
         "it is not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // remove_all, because a case may have left a folder here. The broken file has to go as
        // well, or the next one would be moved to a name with a number after it.
        std::filesystem::remove_all(file());
        std::filesystem::remove_all(brokenFile());
        c.make();
        const bool folderInPlace = std::filesystem::is_directory(file());
        // The bytes are read before opening, since the file is moved away by that. A folder has
        // none to compare.
        const std::string before = folderInPlace ? "" : testing::readFile(file());

        OpenedLogbook opened = openLogbook(file(), time_);
        EXPECT_EQ(opened.notice, "The logbook " + file().string() + " could not be read (" +
                                     c.reason + "); it was moved to " + brokenFile().string() +
                                     " and a new one made");
        EXPECT_EQ(opened.database.userVersion(), kLogbookSchemaVersion);
        EXPECT_EQ(chargeCount(opened.database), 0);
        if (!folderInPlace) {
            // Compared as a whole: a difference would print the whole database.
            EXPECT_TRUE(testing::readFile(brokenFile()) == before) << "the moved file differs";
        }
        EXPECT_TRUE(std::filesystem::exists(brokenFile()));
        // The new logbook is a good one: it opens again without a word.
        EXPECT_EQ(openLogbook(file(), time_).notice, std::nullopt);
    }
}

// An empty or absent file is a new logbook, not a broken one, and a database without any tables is
// simply brought up to the current schema.
TEST_F(LogbookFile, AGoodOrANewLogbookOpensWithoutANotice) {
    const struct {
        const char* name;
        std::function<void()> make;
        std::int64_t charges;
    } cases[] = {
        {"no file", [] {}, 0},
        {"an empty file", [&] { testing::writeFile(file(), ""); }, 0},
        {"a logbook of this version", [&] { makeLogbook(3); }, 3},
        {"a logbook before the first migration", [&] { Database db(file()); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(file());
        c.make();
        OpenedLogbook opened = openLogbook(file(), time_);
        EXPECT_EQ(opened.notice, std::nullopt);
        EXPECT_EQ(chargeCount(opened.database), c.charges);
        // Looks through the whole folder, so a file moved aside under any name with "broken" in it
        // would be noticed, even without a notice.
        for (const std::string& name : testing::namesIn(folder_.path())) {
            EXPECT_EQ(name.find("broken"), std::string::npos) << name;
        }
    }
}

// A lock held by another connection must not be mistaken for damage, or a logbook in use would be
// moved away from under its writer.
TEST_F(LogbookFile, ALogbookAnotherProcessIsWritingIsOpenedAsItIs) {
    makeLogbook(1);
    Database writer(file());
    sqlite::Transaction writing(writer);
    // Added through the writer's own connection, so it is part of the open transaction and not yet
    // visible to others.
    addCharge(writer, "being-written");

    OpenedLogbook opened = openLogbook(file(), time_);
    EXPECT_EQ(opened.notice, std::nullopt);
    EXPECT_EQ(chargeCount(opened.database), 1);
    writing.commit();
    // The statement that counted before is finished, so this count reads afresh and sees the
    // committed row.
    EXPECT_EQ(chargeCount(opened.database), 2);
}

// A newer program still has its logbook open: what it wrote last is in
// the write-ahead log beside the file, and must go with it.
TEST_F(LogbookFile, AnEarlierBrokenLogbookAndTheLogBesideTheFileAreKept) {
    // Takes the usual broken name, so that the logbook moved next has to get "-2" after its own.
    testing::writeFile(brokenFile(), "broken before");
    makeLogbook(1);
    // Stays open to the end of the test. Closing it would fold the write-ahead log into the file,
    // and the case would be lost; the assertion below makes sure the log is there.
    Database newer(file());
    newer.execute("PRAGMA user_version = 2");
    addCharge(newer, "written-by-the-newer-program");
    ASSERT_TRUE(std::filesystem::exists(folder_ / "logbook.sqlite-wal"));

    OpenedLogbook opened = openLogbook(file(), time_);
    const std::filesystem::path second = brokenFile().string() + "-2";
    EXPECT_NE(opened.notice->find("it was moved to " + second.string() + " and"), std::string::npos)
        << *opened.notice;
    EXPECT_EQ(testing::readFile(brokenFile()), "broken before");
    Database moved(second);
    EXPECT_EQ(moved.userVersion(), 2);
    // The second charge was written to the write-ahead log, so a count of 2 shows that the log was
    // moved along under the new name.
    EXPECT_EQ(chargeCount(moved), 2);
    EXPECT_EQ(opened.database.userVersion(), kLogbookSchemaVersion);
    EXPECT_EQ(chargeCount(opened.database), 0);
}

// Root reads any file; the user the program runs as does not.
TEST_F(LogbookFile, AFileTheUserCannotReadIsMovedAside) {
    // Moving a file takes write permission on its folder, not on the file. A folder of its own can
    // be given to the other user without handing over the whole temporary folder.
    const std::filesystem::path own = folder_ / "own";
    std::filesystem::create_directory(own);
    const std::filesystem::path unreadable = own / "logbook.sqlite";
    {
        Database db(unreadable);
        applyMigrations(db, logbookMigrations());
    }
    // Takes away all permissions, after the block above has closed the database.
    ASSERT_EQ(::chmod(unreadable.c_str(), 0), 0);
    if (testing::runningAsRoot()) {
        const testing::UnprivilegedUser user = testing::unprivilegedUser();
        // Lets the other user pass through the temporary folder to reach the one inside.
        ASSERT_EQ(::chmod(folder_.path().c_str(), 0755), 0);
        ASSERT_EQ(::chown(own.c_str(), user.uid, user.gid), 0);
    }
    // Runs in a child process, so a failed expectation is not counted in the parent. The parent
    // learns of it from the child's result, which is why that is checked below.
    const auto check = [&] {
        const OpenedLogbook opened = openLogbook(unreadable, time_);
        EXPECT_EQ(opened.notice,
                  "The logbook " + unreadable.string() +
                      " could not be read (unable to open database file: Permission denied); it "
                      "was moved to " +
                      unreadable.string() + ".broken-20260301T090000 and a new one made");
    };
    const testing::ChildResult child = testing::runningAsRoot()
                                           ? testing::runAsUnprivilegedChild(check)
                                           : testing::runInChild(check);
    EXPECT_TRUE(child.succeeded()) << child;
}

} // namespace
} // namespace brevant
