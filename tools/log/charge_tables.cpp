/*
 * Formats charges, trend entries and cells as text for people. The three tables build their rows
 * and hand them to TextTable, while the sheet of one charge pads its own labels. Figures pass
 * through small helpers that turn an absent value into "-", so the callers need no checks of their
 * own. The charge list and the trend share one set of columns and cells, and a change to the one
 * must be matched in the other.
 */
#include "charge_tables.h"

#include "common/number_format.h"
#include "text_table.h"

#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

namespace brevant::logtool {

namespace {

// Also compared with in chargeSheet, which leaves the unit off a value equal to this text.
constexpr const char* kUnknown = "-";

// The scale is applied before the formatting, so the decimals count in the unit shown: 0.0423 Ω
// with a scale of 1000 and one decimal is formatted as 42.3. An infinity or a NaN counts as not
// known.
std::string fixed(const std::optional<double>& value, int decimals, double scale = 1) {
    if (!value || !std::isfinite(*value)) {
        return kUnknown;
    }
    return formatFixed(*value * scale, decimals, ".");
}

std::string whole(const std::optional<std::int64_t>& value) {
    return value ? std::to_string(*value) : kUnknown;
}

std::string duration(const std::optional<double>& seconds) {
    return seconds && std::isfinite(*seconds) ? durationText(*seconds) : kUnknown;
}

// "2026-12-01 08:00:00": the local time without its offset, which a list
// of one machine's charges repeats on every line.
std::string startText(const std::string& iso) {
    // A text that is too short, or has no 'T' after the date, is shown as it stands rather than
    // cut at the wrong place.
    if (iso.size() < 19 || iso[10] != 'T') {
        return iso;
    }
    // The date takes 10 characters, the 'T' stands at index 10 and the time ends at 19, so
    // "2026-12-01T08:00:00+01:00" loses its "+01:00".
    std::string text = iso.substr(0, 19);
    text[10] = ' ';
    return text;
}

std::string cellText(const IndexedCharge& charge) {
    return charge.cell ? charge.cell->id : kUnknown;
}

// The order here is the order of the values in chargeCells; a column added to one needs its value
// at the same place in the other.
std::vector<TableColumn> chargeColumns() {
    return {{"start"},     {"cell"},     {"port"},        {"duration", true},
            {"mAh", true}, {"Wh", true}, {"IR mΩ", true}, {"end"}};
}

// The resistance is stored in ohms and shown in milliohms, hence the scale of 1000.
std::vector<std::string> chargeCells(const IndexedCharge& charge) {
    return {startText(charge.startTime),
            cellText(charge),
            charge.port,
            duration(charge.durationS),
            fixed(charge.capacityMah, 0),
            fixed(charge.energyWh, 2),
            fixed(charge.irOhm, 1, 1000),
            charge.endText};
}

} // namespace

// Rounds to whole seconds before splitting, so 59.6 s gives "0:01:00" and never "0:00:60". A
// negative time counts as 0, and hours run on past a day: 90000 s is "25:00:00". The value must be
// finite, as llround has no defined result for a NaN or an infinity; duration() checks that before
// it calls.
std::string durationText(double seconds) {
    const auto total = static_cast<long long>(std::llround(std::max(seconds, 0.0)));
    // Room for any total: the hours of the largest long long take 16 digits, the minutes and
    // seconds 6 characters more.
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60,
                  total % 60);
    return text;
}

// Rows stand in the order of `charges`; nothing is sorted here.
std::string chargesTable(std::span<const IndexedCharge> charges) {
    TextTable table(chargeColumns());
    for (const IndexedCharge& charge : charges) {
        table.addRow(chargeCells(charge));
    }
    return table.text();
}

std::string trendTable(std::span<const TrendEntry> trend) {
    std::vector<TableColumn> columns = chargeColumns();
    // These two columns come after the shared ones, so the loop below appends its two cells in the
    // same order after chargeCells.
    columns.push_back({"capacity %", true});
    columns.push_back({"outside the fences"});
    TextTable table(std::move(columns));
    for (const TrendEntry& entry : trend) {
        std::vector<std::string> cells = chargeCells(entry.charge);
        cells.push_back(fixed(entry.capacityPercent, 1));
        std::string flags;
        for (const fences::FlaggedFigure& flagged : entry.outliers) {
            // The space goes before each key but the first, so two flagged figures read "a b". An
            // entry without outliers keeps an empty cell, not "-", since nothing is unknown about
            // it.
            flags += (flags.empty() ? "" : " ") + std::string(figureKey(flagged.figure));
        }
        cells.push_back(flags);
        table.addRow(std::move(cells));
    }
    return table.text();
}

std::string cellsTable(std::span<const LoggedCell> cells) {
    TextTable table({{"id"},
                     {"name"},
                     {"chemistry"},
                     {"rated mAh", true},
                     {"nominal V", true},
                     {"charges", true},
                     {"last start"}});
    for (const LoggedCell& cell : cells) {
        table.addRow({cell.cell.id, cell.cell.name.value_or(kUnknown),
                      cell.cell.chemistry.value_or(kUnknown), fixed(cell.cell.ratedCapacityMah, 0),
                      fixed(cell.cell.nominalVoltage, 2), std::to_string(cell.charges),
                      cell.lastStart ? startText(*cell.lastStart) : kUnknown});
    }
    return table.text();
}

std::string chargeSheet(const IndexedCharge& charge) {
    // A figure not known stays "-" and does not become "- mAh".
    const auto withUnit = [](std::string value, const char* unit) {
        return value == kUnknown ? value : value + " " + unit;
    };
    // The start is given in full here, with its offset if it has one, where the tables shorten it.
    const std::pair<const char*, std::string> lines[] = {
        {"log", charge.log.string()},
        {"charge", charge.uuid},
        {"cell", cellText(charge)},
        {"start", charge.startTime},
        {"port", charge.port},
        {"host", charge.host.empty() ? kUnknown : charge.host},
        {"duration", duration(charge.durationS)},
        {"rows", whole(charge.rows)},
        {"capacity", withUnit(fixed(charge.capacityMah, 0), "mAh")},
        {"energy", withUnit(fixed(charge.energyWh, 2), "Wh")},
        {"final capacity", withUnit(fixed(charge.finalCapacityMah, 0), "mAh")},
        {"final energy", withUnit(fixed(charge.finalEnergyWh, 2), "Wh")},
        {"resistance", withUnit(fixed(charge.irOhm, 1, 1000), "mΩ")},
        {"start voltage", withUnit(fixed(charge.startVoltageV, 3), "V")},
        {"constant voltage from", duration(charge.cvStartS)},
        {"frame errors", whole(charge.frameErrors)},
        {"end", charge.endText},
        {"completed", charge.completed ? "yes" : "no"},
    };
    // The longest label sets where the values begin: "constant voltage from" has 21 characters, so
    // they start after 23. Sizes are bytes, which equal columns as long as the labels are ASCII.
    std::size_t width = 0;
    for (const auto& [label, value] : lines) {
        width = std::max(width, std::string_view(label).size());
    }
    std::string text;
    // `width` is at least the size of every label passed, "note" and the empty one included, so
    // the subtraction cannot wrap below zero.
    const auto appendLine = [&](const std::string& label, const std::string& value) {
        text += label + std::string(width + 2 - label.size(), ' ') + printable(value) + "\n";
    };
    for (const auto& [label, value] : lines) {
        appendLine(label, value);
    }
    // A note of several lines keeps them, each under the first.
    std::string label = "note";
    std::size_t at = 0;
    // Runs at least once, so an empty note still gets its line, with "-". Without a further line
    // break, find gives npos and the minimum turns that into the note's end. "a\nb" gives two
    // lines; "a\n" gives one, since `at` is then 2, the note's size.
    do {
        const std::size_t end = std::min(charge.note.find('\n', at), charge.note.size());
        appendLine(label, charge.note.empty() ? kUnknown : charge.note.substr(at, end - at));
        // The lines that follow get an empty label, whose padding sets them under the first.
        label.clear();
        at = end + 1;
    } while (at < charge.note.size());
    return text;
}

} // namespace brevant::logtool
