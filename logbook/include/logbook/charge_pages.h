#pragma once
// The logbook's charges a window at a time, for a list that shows a hundred
// thousand of them: how many match a query, and the rows from one offset to
// another in the query's order, each with the figures the fences flag. A
// list reads the rows it shows, never all of them.
//
// Missing rows (their logs gone) are never listed nor counted.

#include "logbook/fences.h"
#include "logbook/logbook.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brevant {

// Whose charges: every one, those that name no cell, or one cell's.
struct CellChoice {
    enum class Kind { AllCharges, NoCell, Cell };
    Kind kind = Kind::AllCharges;
    std::string id; // of Kind::Cell

    static CellChoice allCharges() { return {}; }
    static CellChoice noCell() { return {Kind::NoCell, {}}; }
    static CellChoice cell(std::string id) { return {Kind::Cell, std::move(id)}; }
    bool operator==(const CellChoice&) const = default;
};

// The columns a list sorts by.
enum class ChargeColumn {
    Start,
    Cell,
    Port,
    Duration,
    Capacity,
    Energy,
    InternalResistance,
    End,
    Note
};

struct ChargeQuery {
    CellChoice cells{};
    // Part of the log's path, the cell's id, the port, the host, the note or
    // the end's text, in any case of ASCII letters; empty: any.
    std::string text{};
    std::optional<std::int64_t> fromUnixS{};   // started at or after
    std::optional<std::int64_t> beforeUnixS{}; // started before
    std::optional<std::string> port{};
    std::optional<std::string> endText{};
    ChargeColumn sortBy = ChargeColumn::Start;
    bool descending = true;
    bool operator==(const ChargeQuery&) const = default;
};

struct PagedCharge {
    IndexedCharge charge; // its cell named by id alone
    // Its figures outside the fences of the cell's charges before it, as
    // the cell's trend flags them (charge_trend.h).
    std::vector<fences::FlaggedFigure> outliers;
};

std::int64_t chargeCount(Logbook& logbook, const ChargeQuery& query);

// The charges `offset` to `offset + limit` of those matching `query`, in
// its order; ties in the sorted column go by the log's path in the same
// direction, so descending is ascending reversed. A charge without the
// sorted figure comes after those with it either way.
std::vector<PagedCharge> chargePage(Logbook& logbook, const ChargeQuery& query, std::int64_t offset,
                                    std::int64_t limit);

// SQLite's plan for chargePage's query, one step a line: which index it
// reads, whether it sorts.
std::string chargePagePlan(Logbook& logbook, const ChargeQuery& query);

// The figures of `charge` outside the fences of its cell's charges before
// it, reading only as many of those as the fences look at.
std::vector<fences::FlaggedFigure> outliersAgainstEarlier(Logbook& logbook,
                                                          const IndexedCharge& charge);

// What a list shows beside the charges, from one pass over them (a
// hundred thousand in tens of milliseconds, where SQL's grouping through the
// cell's index takes ten times as long): the cells with their counts, as
// Logbook::cells() gives them; the counts of all charges and of those that
// name no cell; the ports (none empty) and the ends' texts, sorted.
struct ChargeOverview {
    std::int64_t allCharges = 0;
    std::int64_t noCell = 0;
    std::vector<LoggedCell> cells; // by id
    std::vector<std::string> ports;
    std::vector<std::string> endTexts;
};
ChargeOverview chargeOverview(Logbook& logbook);

// Removes the row of the log at `log` (its files moved to the trash, say);
// none is no error.
void dropCharge(Logbook& logbook, const std::filesystem::path& log);

// `text` as a LIKE pattern that matches it anywhere, its own `%`, `_` and
// `\` taken literally (ESCAPE '\').
std::string containsPattern(std::string_view text);

} // namespace brevant
