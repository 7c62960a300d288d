/*
 * Stores charges and the cells they name in SQLite, and answers queries about them. put writes a
 * batch in one transaction, and putOne decides for each charge whether it replaces what is stored
 * under its UUID or its path. The cells table holds one description per cell, stamped with the
 * start of the charge that gave it. charges and cells leave out logs marked missing, while
 * chargeAt and indexedLogs include them.
 */
#include "logbook/logbook.h"

#include "charge_columns.h"

namespace brevant {

namespace {

// `where` goes into the statement as it stands, so values belong in bound parameters. The column
// list is the one putOne inserts with, which keeps reading and writing in the same order.
std::string selectCharges(std::string_view where) {
    return "SELECT " + std::string(charge_columns::kList) + " FROM charges " + std::string(where);
}

std::optional<std::string> cellIdOf(const IndexedCharge& charge) {
    return charge.cell ? std::optional(charge.cell->id) : std::nullopt;
}

} // namespace

void Logbook::put(std::span<const IndexedCharge> charges) {
    db_.writeTransaction([&] {
        for (const IndexedCharge& charge : charges) {
            putOne(charge);
        }
    });
}

// Keeps at most one row per UUID and one per log path. The two checks come before anything is
// deleted, so a charge that loses leaves the tables, its cell's description included, as they
// were.
void Logbook::putOne(const IndexedCharge& charge) {
    const std::string log = charge.log.string();
    // The row of the same charge from another log wins when its sidecar
    // changed later.
    sqlite::Statement twin =
        db_.prepare("SELECT sidecar_mtime_ns, log_path FROM charges WHERE uuid = ?");
    if (twin.bindAll(charge.uuid).step() && twin.text(1) != log) {
        const auto kept = twin.optionalInteger(0).value_or(0);
        const auto offered = charge.sidecarMtimeNs.value_or(0);
        // An unknown time counts as 0 and loses to a known one. On a tie the greater path stays:
        // of /a/x and /b/x the row of /b/x is kept whichever is put first, so the result does not
        // depend on the order of indexing.
        if (kept > offered || (kept == offered && twin.text(1) > log)) {
            return;
        }
    }
    // A row read from a newer version of the same sidecar stays: another
    // program read that version after this one read its own, and wrote
    // first.
    sqlite::Statement same = db_.prepare("SELECT sidecar_mtime_ns FROM charges WHERE log_path = ?");
    if (same.bindAll(log).step()) {
        const auto kept = same.optionalInteger(0);
        // Only a strictly newer time keeps the old row. With equal times, or one of them unknown,
        // the offered charge replaces it.
        if (kept && charge.sidecarMtimeNs && *kept > *charge.sidecarMtimeNs) {
            return;
        }
    }
    // Can remove two rows: the twin under another path, and this path's former row under another
    // UUID.
    db_.prepare("DELETE FROM charges WHERE uuid = ? OR log_path = ?")
        .bindAll(charge.uuid, log)
        .run();
    // Values are bound by position, so a column added to kList needs a placeholder and a value at
    // the same place here.
    db_.prepare(
           "INSERT INTO charges (" + std::string(charge_columns::kList) +
           ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
        .bindAll(charge.uuid, log, cellIdOf(charge), charge.startTime, charge.startUnixS,
                 charge.port, charge.host, charge.durationS, charge.completionDurationS,
                 charge.rows, charge.capacityMah, charge.energyWh, charge.finalCapacityMah,
                 charge.finalEnergyWh, charge.irOhm, charge.startVoltageV, charge.cvStartS,
                 charge.rapidS, charge.frameErrors, charge.endText, charge.completed, charge.note,
                 charge.sidecarMtimeNs, charge.problem, charge.missing)
        .run();
    if (!charge.cell) {
        return;
    }
    const CellInfo& cell = *charge.cell;
    // A charge that names its cell by its id alone (a recorder told only
    // that) leaves the description the others gave as it was.
    if (!cell.name && !cell.chemistry && !cell.ratedCapacityMah && !cell.nominalVoltage) {
        // Makes sure the cell has a row, and does nothing if it has one.
        db_.prepare("INSERT OR IGNORE INTO cells (id) VALUES (?)").bindAll(cell.id).run();
        return;
    }
    // The description from the charge that started last wins, whatever the order of indexing. With
    // a stored stamp of 2000, a charge started at 1000 changes nothing, while one started at 2000
    // or later replaces all four fields, even with empty ones. An absent name or chemistry is
    // stored as empty text, which cells and cell turn back into nullopt.
    db_.prepare("INSERT INTO cells (id, name, chemistry, rated_capacity_mah, nominal_voltage_v,"
                " described_unix_s) VALUES (?, ?, ?, ?, ?, ?)"
                " ON CONFLICT (id) DO UPDATE SET name = excluded.name,"
                " chemistry = excluded.chemistry,"
                " rated_capacity_mah = excluded.rated_capacity_mah,"
                " nominal_voltage_v = excluded.nominal_voltage_v,"
                " described_unix_s = excluded.described_unix_s"
                " WHERE excluded.described_unix_s >= cells.described_unix_s")
        .bindAll(cell.id, cell.name.value_or(""), cell.chemistry.value_or(""),
                 cell.ratedCapacityMah, cell.nominalVoltage, charge.startUnixS)
        .run();
}

void Logbook::setMissing(std::span<const std::filesystem::path> logs, bool missing) {
    db_.writeTransaction([&] {
        sqlite::Statement mark = db_.prepare("UPDATE charges SET missing = ? WHERE log_path = ?");
        for (const std::filesystem::path& log : logs) {
            // One statement serves all paths, and SQLite refuses new values on a statement that
            // has run until it is reset. A path without a row changes nothing.
            mark.reset();
            mark.bindAll(missing, log.string()).run();
        }
    });
}

// The path is normalised as it was when the row was made, so a relative path finds its log too.
std::optional<IndexedCharge> Logbook::chargeAt(const std::filesystem::path& log) {
    sqlite::Statement row = db_.prepare(selectCharges("WHERE log_path = ?"));
    if (!row.bindAll(std::filesystem::absolute(log).lexically_normal().string()).step()) {
        return std::nullopt;
    }
    return charge_columns::chargeFromRow(row);
}

std::vector<IndexedCharge> Logbook::charges(const ChargeFilter& filter) {
    // Each condition holds when its value is NULL, so that one statement
    // with every parameter bound serves every filter.
    sqlite::Statement rows = db_.prepare(selectCharges(
        "WHERE missing = 0 AND (?1 IS NULL OR cell_id = ?1) AND (?2 = 0 OR cell_id IS NULL)"
        " AND (?3 IS NULL OR port = ?3) AND (?4 IS NULL OR start_unix_s >= ?4)"
        " ORDER BY start_unix_s DESC, log_path DESC"));
    // `withoutCell` is a flag, not NULL when unset, so its condition tests for 0. Set together
    // with a cell id it matches no row.
    rows.bind(1, filter.cellId).bind(2, filter.withoutCell).bind(3, filter.port);
    rows.bind(4, filter.sinceUnixS);
    std::vector<IndexedCharge> charges;
    while (rows.step()) {
        charges.push_back(charge_columns::chargeFromRow(rows));
    }
    return charges;
}

// Rows marked missing are listed too: reindex and reconcile need them to recognise a log that has
// come back.
std::vector<IndexedLog> Logbook::indexedLogs() {
    sqlite::Statement rows = db_.prepare("SELECT log_path, sidecar_mtime_ns, missing FROM charges");
    std::vector<IndexedLog> logs;
    while (rows.step()) {
        logs.push_back({rows.text(0), rows.optionalInteger(1), rows.integer(2) != 0});
    }
    return logs;
}

std::vector<LoggedCell> Logbook::cells() {
    // The cells come from the charges, so one whose logs are all missing is left out. The left
    // join keeps a cell that has no description row.
    sqlite::Statement rows = db_.prepare(
        "SELECT c.cell_id, COUNT(*), MAX(c.start_time), d.name, d.chemistry,"
        " d.rated_capacity_mah, d.nominal_voltage_v FROM charges c"
        " LEFT JOIN cells d ON d.id = c.cell_id"
        " WHERE c.missing = 0 AND c.cell_id IS NOT NULL GROUP BY c.cell_id ORDER BY c.cell_id");
    std::vector<LoggedCell> cells;
    while (rows.step()) {
        LoggedCell cell;
        cell.cell.id = rows.text(0);
        cell.charges = rows.integer(1);
        cell.lastStart = rows.optionalText(2);
        const auto nonEmpty = [](std::optional<std::string> text) {
            return text && !text->empty() ? text : std::nullopt;
        };
        cell.cell.name = nonEmpty(rows.optionalText(3));
        cell.cell.chemistry = nonEmpty(rows.optionalText(4));
        cell.cell.ratedCapacityMah = rows.optionalReal(5);
        cell.cell.nominalVoltage = rows.optionalReal(6);
        cells.push_back(std::move(cell));
    }
    return cells;
}

// Reads the description alone, so it also finds a cell that cells leaves out because its logs are
// missing.
std::optional<CellInfo> Logbook::cell(const std::string& id) {
    sqlite::Statement row = db_.prepare("SELECT id, name, chemistry, rated_capacity_mah,"
                                        " nominal_voltage_v FROM cells WHERE id = ?");
    if (!row.bindAll(id).step()) {
        return std::nullopt;
    }
    CellInfo cell;
    cell.id = row.text(0);
    if (!row.text(1).empty()) {
        cell.name = row.text(1);
    }
    if (!row.text(2).empty()) {
        cell.chemistry = row.text(2);
    }
    cell.ratedCapacityMah = row.optionalReal(3);
    cell.nominalVoltage = row.optionalReal(4);
    return cell;
}

} // namespace brevant
