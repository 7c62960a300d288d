/*
 * Answers the queries behind a paged list of charges: how many match, one window of them in a
 * chosen order, and the cells, ports and end texts there are to choose from. A ChargeQuery becomes
 * a WHERE clause with its values, which the count, the page and the query plan share, so that they
 * agree on which charges match. Each charge of a page is then compared with earlier charges of its
 * cell, read by a second statement, to flag unusual figures. These earlier charges come from the
 * whole table, so neither the filter nor the window changes what is flagged.
 */
#include "logbook/charge_pages.h"

#include "charge_columns.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <variant>

namespace brevant {

namespace {

using Value = std::variant<std::int64_t, std::string>;

// A WHERE clause made of fixed texts, with the values they take in the
// order of their parameters: only what the query asks for is in it, so that
// SQLite can read a cell's charges through the cell's index.
struct Conditions {
    // Starting with a condition that always applies lets add() put " AND " before each further one
    // without a special case for the first.
    std::string text = "WHERE missing = 0";
    std::vector<Value> values;

    // `condition` needs exactly one `?` for each value in `taken`, in the same order, since bindTo
    // numbers the parameters by position only.
    void add(std::string_view condition, std::vector<Value> taken) {
        text += " AND ";
        text += condition;
        values.insert(values.end(), taken.begin(), taken.end());
    }
    void bindTo(sqlite::Statement& statement, int first = 1) const {
        int index = first;
        for (const Value& value : values) {
            std::visit([&](const auto& v) { statement.bind(index++, v); }, value);
        }
    }
};

// For the charges of one cell on one port the text becomes "WHERE missing = 0 AND cell_id = ? AND
// port = ?", with two values. The time range includes fromUnixS and excludes beforeUnixS, so
// ranges that meet at a moment share no charge.
Conditions conditionsOf(const ChargeQuery& query) {
    Conditions where;
    switch (query.cells.kind) {
    case CellChoice::Kind::AllCharges:
        break;
    case CellChoice::Kind::NoCell:
        where.add("cell_id IS NULL", {});
        break;
    case CellChoice::Kind::Cell:
        where.add("cell_id = ?", {query.cells.id});
        break;
    }
    // The pattern is given six times because each `?` is a parameter of its own. On a charge
    // without a cell the test of cell_id yields NULL, which doesn't stop another column from
    // matching.
    if (!query.text.empty()) {
        const std::string pattern = containsPattern(query.text);
        where.add("(log_path LIKE ? ESCAPE '\\' OR cell_id LIKE ? ESCAPE '\\'"
                  " OR port LIKE ? ESCAPE '\\' OR host LIKE ? ESCAPE '\\'"
                  " OR note LIKE ? ESCAPE '\\' OR end_text LIKE ? ESCAPE '\\')",
                  {pattern, pattern, pattern, pattern, pattern, pattern});
    }
    if (query.fromUnixS) {
        where.add("start_unix_s >= ?", {*query.fromUnixS});
    }
    if (query.beforeUnixS) {
        where.add("start_unix_s < ?", {*query.beforeUnixS});
    }
    if (query.port) {
        where.add("port = ?", {*query.port});
    }
    if (query.endText) {
        where.add("end_text = ?", {*query.endText});
    }
    return where;
}

// The one place a column's name reaches SQL: from this list, never from
// what a user typed.
std::string_view sortKeyOf(ChargeColumn column) {
    switch (column) {
    case ChargeColumn::Start:
        return "start_unix_s";
    case ChargeColumn::Cell:
        return "cell_id";
    case ChargeColumn::Port:
        return "port";
    case ChargeColumn::Duration:
        return "duration_s";
    case ChargeColumn::Capacity:
        return "capacity_mah";
    case ChargeColumn::Energy:
        return "energy_wh";
    case ChargeColumn::InternalResistance:
        return "ir_ohm";
    case ChargeColumn::End:
        return "end_text";
    case ChargeColumn::Note:
        return "note";
    }
    return "start_unix_s";
}

// Sorted by capacity, descending, this gives " ORDER BY capacity_mah IS NULL, capacity_mah DESC,
// log_path DESC". The log's path settles ties, so that equal keys keep one order from page to
// page.
std::string orderOf(const ChargeQuery& query) {
    const std::string_view key = sortKeyOf(query.sortBy);
    const std::string direction = query.descending ? " DESC" : " ASC";
    std::string order = " ORDER BY ";
    // The start is never NULL: ordered by it alone, the start's index gives
    // the rows in order and a window is read without sorting the others.
    if (query.sortBy != ChargeColumn::Start) {
        // The test is 0 for a value and 1 for NULL and is itself always ascending, so charges
        // without the figure come last in both directions.
        order += std::string(key) + " IS NULL, ";
    }
    return order + std::string(key) + direction + ", log_path" + direction;
}

// LIMIT and OFFSET are the last two parameters, so callers bind them right after the values of
// `where`.
std::string pageSql(const Conditions& where, const ChargeQuery& query) {
    return "SELECT " + std::string(charge_columns::kList) + " FROM charges " + where.text +
           orderOf(query) + " LIMIT ? OFFSET ?";
}

// A missing start voltage becomes NaN, which compares as neither inside nor outside a voltage
// band. The duration is the one to completion, not durationS, matching the column
// kEarlierComparableSql selects.
fences::ChargeFigures figuresOf(const IndexedCharge& charge) {
    return {.startVoltageV =
                charge.startVoltageV.value_or(std::numeric_limits<double>::quiet_NaN()),
            .capacityMah = charge.capacityMah,
            .energyWh = charge.energyWh,
            .internalResistanceOhm = charge.irOhm,
            .timeInRapidS = charge.rapidS,
            .durationS = charge.completionDurationS};
}

// The figures of a cell's completed charges before ?2 and ?3 (its start
// and log), started within ?4 to ?5 V, newest first.
constexpr std::string_view kEarlierComparableSql =
    "SELECT start_voltage_v, capacity_mah, energy_wh, ir_ohm, rapid_s,"
    " completion_duration_s FROM charges"
    " WHERE cell_id = ?1 AND missing = 0 AND completed = 1 AND problem IS NULL"
    " AND (start_unix_s < ?2 OR (start_unix_s = ?2 AND log_path < ?3))"
    " AND start_voltage_v BETWEEN ?4 AND ?5"
    " ORDER BY start_unix_s DESC, log_path DESC";

// `earlier` is kEarlierComparableSql's statement, run again for each charge.
std::vector<fences::FlaggedFigure> outliersAgainst(sqlite::Statement& earlier,
                                                   const IndexedCharge& charge) {
    // As the cell's trend fences: only a completed charge that could be
    // read, against such charges before it.
    if (!charge.cell || !charge.completed || charge.problem || !charge.startVoltageV ||
        !std::isfinite(*charge.startVoltageV)) {
        return {};
    }
    // The fences compare the last kComparedCharges charges that started
    // within the band of this one. Those are among the charges read newest
    // first, within twice the band, up to the kComparedCharges-th that lies
    // well inside it, whatever hair of tolerance the fences give the band.
    const double band = fences::kStartVoltageBand;
    // A charge on the very edge of the band is read but not counted, so rounding there can make
    // the loop read a row too many but not stop a row too early.
    const double wellInside = band - 1e-6;
    const double voltage = *charge.startVoltageV;
    // The loop below may have left the previous charge's rows half read, so the statement is reset
    // before new values are bound. The five values go to ?1 to ?5 in order; ?2 stands twice in the
    // SQL but is bound once.
    earlier.reset();
    earlier.bindAll(charge.cell->id, charge.startUnixS, charge.log.string(), voltage - 2 * band,
                    voltage + 2 * band);
    std::vector<fences::ChargeFigures> newestFirst;
    std::size_t inside = 0;
    // The count is tested before step(), so no further row is read once enough charges lie inside.
    while (inside < fences::kComparedCharges && earlier.step()) {
        const fences::ChargeFigures figures{.startVoltageV = earlier.real(0),
                                            .capacityMah = earlier.optionalReal(1),
                                            .energyWh = earlier.optionalReal(2),
                                            .internalResistanceOhm = earlier.optionalReal(3),
                                            .timeInRapidS = earlier.optionalReal(4),
                                            .durationS = earlier.optionalReal(5)};
        if (std::abs(figures.startVoltageV - voltage) <= wellInside) {
            ++inside;
        }
        newestFirst.push_back(figures);
    }
    // The rows came newest first so that reading could stop early; the fences get them oldest
    // first, as chargeTrend passes them.
    const std::vector<fences::ChargeFigures> oldestFirst(newestFirst.rbegin(), newestFirst.rend());
    return fences::figuresOutsideFences(figuresOf(charge), oldestFirst);
}

} // namespace

// Puts a backslash before the characters LIKE treats specially, and before the backslash itself,
// to match the ESCAPE of the conditions: "5%_a" becomes "%5\%\_a%", which finds that text
// literally. An empty text gives "%%", which matches every text that isn't NULL.
std::string containsPattern(std::string_view text) {
    std::string pattern = "%";
    for (const char c : text) {
        if (c == '%' || c == '_' || c == '\\') {
            pattern += '\\';
        }
        pattern += c;
    }
    return pattern + "%";
}

std::int64_t chargeCount(Logbook& logbook, const ChargeQuery& query) {
    const Conditions where = conditionsOf(query);
    sqlite::Statement count =
        logbook.database().prepare("SELECT COUNT(*) FROM charges " + where.text);
    where.bindTo(count);
    // COUNT(*) gives one row even when nothing matches, so the result of step() needs no test.
    count.step();
    return count.integer(0);
}

std::vector<PagedCharge> chargePage(Logbook& logbook, const ChargeQuery& query, std::int64_t offset,
                                    std::int64_t limit) {
    // SQLite takes a negative LIMIT as no limit at all, so it must not get that far.
    if (limit <= 0) {
        return {};
    }
    const Conditions where = conditionsOf(query);
    sqlite::Statement rows = logbook.database().prepare(pageSql(where, query));
    where.bindTo(rows);
    // With a cell and a port in the query there are two values, so the limit is parameter 3 and
    // the offset 4; a search text adds six more.
    const int next = static_cast<int>(where.values.size()) + 1;
    rows.bind(next, limit).bind(next + 1, std::max<std::int64_t>(offset, 0));
    std::vector<PagedCharge> page;
    while (rows.step()) {
        page.push_back({charge_columns::chargeFromRow(rows), {}});
    }
    // Prepared once for the whole page and run again for each charge on it.
    sqlite::Statement earlier = logbook.database().prepare(kEarlierComparableSql);
    for (PagedCharge& row : page) {
        row.outliers = outliersAgainst(earlier, row.charge);
    }
    return page;
}

// The statement explained is the very one chargePage runs. The limit of 1 and offset of 0 are
// there because a statement with an unbound parameter refuses to run; column 3 of each row is
// SQLite's description of a step.
std::string chargePagePlan(Logbook& logbook, const ChargeQuery& query) {
    const Conditions where = conditionsOf(query);
    sqlite::Statement plan =
        logbook.database().prepare("EXPLAIN QUERY PLAN " + pageSql(where, query));
    where.bindTo(plan);
    const int next = static_cast<int>(where.values.size()) + 1;
    plan.bind(next, std::int64_t{1}).bind(next + 1, std::int64_t{0});
    std::string steps;
    while (plan.step()) {
        steps += plan.text(3) + "\n";
    }
    return steps;
}

std::vector<fences::FlaggedFigure> outliersAgainstEarlier(Logbook& logbook,
                                                          const IndexedCharge& charge) {
    sqlite::Statement earlier = logbook.database().prepare(kEarlierComparableSql);
    return outliersAgainst(earlier, charge);
}

// One pass over the charges gathers everything; the map and the sets put cells, ports and end
// texts in sorted order without duplicates. Empty ports and end texts are left out, though their
// charges still count.
ChargeOverview chargeOverview(Logbook& logbook) {
    std::map<std::string, LoggedCell> cells;
    std::set<std::string> ports;
    std::set<std::string> endTexts;
    ChargeOverview overview;
    sqlite::Statement rows = logbook.database().prepare(
        "SELECT cell_id, port, end_text, start_time FROM charges WHERE missing = 0");
    while (rows.step()) {
        ++overview.allCharges;
        if (const std::optional<std::string> id = rows.optionalText(0)) {
            LoggedCell& cell = cells[*id];
            ++cell.charges;
            // Starts are compared as texts, so the latest one is found by their sort order.
            std::string start = rows.text(3);
            if (!cell.lastStart || *cell.lastStart < start) {
                cell.lastStart = std::move(start);
            }
        } else {
            ++overview.noCell;
        }
        if (std::string port = rows.text(1); !port.empty()) {
            ports.insert(std::move(port));
        }
        if (std::string end = rows.text(2); !end.empty()) {
            endTexts.insert(std::move(end));
        }
    }
    for (auto& [id, cell] : cells) {
        // Looked up once for each cell rather than for each charge. An id that charges carry but
        // the logbook has no cell for still appears, with nothing but its id.
        cell.cell = logbook.cell(id).value_or(CellInfo{id, {}, {}, {}, {}});
        overview.cells.push_back(std::move(cell));
    }
    overview.ports.assign(ports.begin(), ports.end());
    overview.endTexts.assign(endTexts.begin(), endTexts.end());
    return overview;
}

// Removes only the row; the log and its sidecar stay on disk. Deleting a path that has no row
// changes nothing, so the body may be run again.
void dropCharge(Logbook& logbook, const std::filesystem::path& log) {
    // The row is found by exact text, so a relative path or one with ".." is first made absolute
    // and normalised: "/a/b/../c.csv" looks for "/a/c.csv".
    const std::string path = std::filesystem::absolute(log).lexically_normal().string();
    logbook.database().writeTransaction([&] {
        logbook.database().prepare("DELETE FROM charges WHERE log_path = ?").bindAll(path).run();
    });
}

} // namespace brevant
