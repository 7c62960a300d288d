#pragma once
// The logbook's schema: the cells, and one row for each charge log found
// (docs/logbook.md describes every column for a reader with the sqlite3
// shell). The charges' figures are copied from each log's sidecar, so that
// listing, comparing and fencing them reads no log; the sidecar's time of
// change tells when a row must be read again.

#include "logbook/schema_migrations.h"

#include <span>

namespace brevant {

inline constexpr int kLogbookSchemaVersion = 1;

// Migrations 1 to kLogbookSchemaVersion.
std::span<const Migration> logbookMigrations();

} // namespace brevant
