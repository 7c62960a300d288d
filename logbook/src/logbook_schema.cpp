#include "logbook/logbook_schema.h"

#include <array>

namespace brevant {

namespace {

// STRICT tables: a value of the wrong type is refused, not stored as
// whatever it is. A figure the log does not tell is NULL.
//
// rapid_s, the time the charger spent in its Rapid state, and
// completion_duration_s, the charge's length when the charger first reported
// it done, are figures the fences compare (fences.h); like capacity_mah and
// energy_wh they are taken at the first completion, so that a top-up charge
// left running does not make a charge look longer than its fellows.
//
// problem is why the log's sidecar could not be read: such a log is still
// listed, with what its name tells.
//
// A charge's cell is not a foreign key: the cell named in a sidecar may be
// one that nobody has described in `cells` yet, and the charge belongs in
// the logbook all the same.
constexpr std::string_view kVersion1 = R"sql(
CREATE TABLE cells (
    id                 TEXT PRIMARY KEY NOT NULL,
    name               TEXT NOT NULL DEFAULT '',
    chemistry          TEXT NOT NULL DEFAULT '',
    rated_capacity_mah REAL,
    nominal_voltage_v  REAL,
    note               TEXT NOT NULL DEFAULT '',
    -- The start of the charge whose sidecar described the cell last: a
    -- newer charge's description replaces an older one's, never the reverse,
    -- whatever order the sidecars are read in.
    described_unix_s   INTEGER NOT NULL DEFAULT 0
) STRICT;

CREATE TABLE charges (
    uuid               TEXT PRIMARY KEY NOT NULL,
    log_path           TEXT NOT NULL UNIQUE,
    cell_id            TEXT,
    start_time         TEXT NOT NULL,
    start_unix_s       INTEGER NOT NULL,
    port               TEXT NOT NULL DEFAULT '',
    host               TEXT NOT NULL DEFAULT '',
    duration_s         REAL,
    completion_duration_s REAL,
    rows               INTEGER,
    capacity_mah       REAL,
    energy_wh          REAL,
    final_capacity_mah REAL,
    final_energy_wh    REAL,
    ir_ohm             REAL,
    start_voltage_v    REAL,
    cv_start_s         REAL,
    rapid_s            REAL,
    frame_errors       INTEGER,
    end_text           TEXT,
    completed          INTEGER NOT NULL DEFAULT 0 CHECK (completed IN (0, 1)),
    note               TEXT NOT NULL DEFAULT '',
    sidecar_mtime_ns   INTEGER,
    problem            TEXT,
    missing            INTEGER NOT NULL DEFAULT 0 CHECK (missing IN (0, 1))
) STRICT;

-- A cell's charges oldest first (its trend, its fences), read backwards
-- newest first.
CREATE INDEX charges_by_cell_and_start ON charges (cell_id, start_unix_s);
-- Every charge newest first (the list of past charges).
CREATE INDEX charges_by_start ON charges (start_unix_s);
)sql";

constexpr std::array kMigrations{
    Migration{1, kVersion1},
};

static_assert(kMigrations.size() == kLogbookSchemaVersion);

} // namespace

std::span<const Migration> logbookMigrations() {
    return kMigrations;
}

} // namespace brevant
