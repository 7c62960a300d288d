#include "logbook/schema_migrations.h"

#include <stdexcept>

namespace brevant {

namespace {

void checkNumbering(std::span<const Migration> migrations) {
    for (std::size_t i = 0; i < migrations.size(); ++i) {
        if (migrations[i].version != static_cast<int>(i) + 1) {
            throw std::logic_error("migration " + std::to_string(i + 1) + " is numbered " +
                                   std::to_string(migrations[i].version));
        }
    }
}

void refuseNewer(const sqlite::Database& db, int version, int newest) {
    if (version > newest) {
        throw NewerSchemaError("Logbook " + db.file().string() + ": its schema version is " +
                                   std::to_string(version) + ", and this program knows " +
                                   std::to_string(newest) + " at most",
                               version, newest);
    }
}

} // namespace

int applyMigrations(sqlite::Database& db, std::span<const Migration> migrations) {
    checkNumbering(migrations);
    const int newest = static_cast<int>(migrations.size());
    // A database that is up to date is only read: it opens without waiting
    // while another process writes it.
    const int seen = db.userVersion();
    refuseNewer(db, seen, newest);
    if (seen == newest) {
        return newest;
    }
    db.writeTransaction([&] {
        // Read again under the write lock: another process may have migrated
        // the database since.
        const int version = db.userVersion();
        refuseNewer(db, version, newest);
        for (const Migration& migration : migrations.subspan(static_cast<std::size_t>(version))) {
            db.execute(migration.sql);
        }
        // A PRAGMA takes no bound value; the number is this program's own.
        db.execute("PRAGMA user_version = " + std::to_string(newest));
    });
    return newest;
}

} // namespace brevant
