#pragma once
// A writer that counts in a shared database the way a careless one would
// lose updates: it reads the count, then writes it back one higher, each
// time in a transaction of its own, and records every step as a row. Two of
// them at once lose nothing only when their transactions never overlap and
// none fails.

#include "logbook/sqlite_database.h"

#include <cstdint>
#include <filesystem>

namespace brevant::testing {

inline constexpr int kStepsPerWriter = 300;

inline void makeCountingDatabase(const std::filesystem::path& file) {
    sqlite::Database db(file);
    db.execute("CREATE TABLE steps (writer INTEGER NOT NULL, step INTEGER NOT NULL,"
               " UNIQUE (writer, step));"
               "CREATE TABLE counter (n INTEGER NOT NULL);"
               "INSERT INTO counter VALUES (0);");
}

// Each writer opens its own connection, as another process would.
inline void countSteps(const std::filesystem::path& file, int writer) {
    sqlite::Database db(file);
    for (int step = 0; step < kStepsPerWriter; ++step) {
        db.writeTransaction([&] {
            sqlite::Statement read = db.prepare("SELECT n FROM counter");
            read.step();
            const std::int64_t n = read.integer(0);
            db.prepare("UPDATE counter SET n = ?").bindAll(n + 1).run();
            db.prepare("INSERT INTO steps VALUES (?, ?)").bindAll(writer, step).run();
        });
    }
}

struct CountedSteps {
    std::int64_t counter = 0;
    std::int64_t rows = 0;
};

inline CountedSteps countedSteps(const std::filesystem::path& file) {
    sqlite::Database db(file);
    CountedSteps counted;
    sqlite::Statement counter = db.prepare("SELECT n FROM counter");
    counter.step();
    counted.counter = counter.integer(0);
    sqlite::Statement rows = db.prepare("SELECT count(*) FROM steps");
    rows.step();
    counted.rows = rows.integer(0);
    return counted;
}

} // namespace brevant::testing
