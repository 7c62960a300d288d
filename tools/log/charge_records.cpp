/*
 * Turns charges, trend entries and cells into records, which are ordered lists of keys and values,
 * and writes a record as a JSON object or a CSV line. Both forms go through the same variant,
 * FieldValue: a missing value is null in JSON and an empty field in CSV. A CSV line carries no
 * keys, so the keys given to csvHeader must stand in the order of the record's fields.
 */
#include "charge_records.h"

#include "common/csv_field.h"
#include "common/number_format.h"
#include "json_text.h"

#include <cmath>

namespace brevant::logtool {

namespace {

// Maps an optional of many types onto the few that FieldValue holds: strings stay, floating-point
// types become double, and the rest becomes int64. An optional<bool> would therefore come out as 1
// or 0, not as true or false.
template <typename T> FieldValue optional(const std::optional<T>& value) {
    if (!value) {
        return nullptr;
    }
    if constexpr (std::is_same_v<T, std::string>) {
        return *value;
    } else if constexpr (std::is_floating_point_v<T>) {
        return static_cast<double>(*value);
    } else {
        return static_cast<std::int64_t>(*value);
    }
}

// For texts where empty means not given, so that JSON shows null.
FieldValue textOrNull(const std::string& text) {
    return text.empty() ? FieldValue(nullptr) : FieldValue(text);
}

// Gathers the call operators of several lambdas in one object, from which std::visit picks the one
// that fits the type held.
template <class... Ts> struct Overloaded : Ts... { using Ts::operator()...; };
// Clang before 17 deduces no aggregate's arguments without a guide.
template <class... Ts> Overloaded(Ts...) -> Overloaded<Ts...>;

void appendJsonValue(std::string& out, const FieldValue& value) {
    std::visit(Overloaded{
                   [&](std::nullptr_t) { out += "null"; },
                   [&](bool truth) { out += truth ? "true" : "false"; },
                   [&](std::int64_t count) { out += std::to_string(count); },
                   [&](double figure) { appendJsonNumber(out, figure); },
                   [&](const std::string& text) { appendJsonString(out, text); },
                   [&](const std::vector<std::string>& texts) {
                       out += '[';
                       // The comma goes before each item but the first, so an empty list gives [].
                       for (std::size_t i = 0; i < texts.size(); ++i) {
                           out += i == 0 ? "" : ",";
                           appendJsonString(out, texts[i]);
                       }
                       out += ']';
                   },
               },
               value);
}

// Gives the bare text; csvLine does the quoting through csvField.
std::string fieldText(const FieldValue& value) {
    return std::visit(Overloaded{
                          [](std::nullptr_t) { return std::string(); },
                          [](bool truth) { return std::string(truth ? "true" : "false"); },
                          [](std::int64_t count) { return std::to_string(count); },
                          [](double figure) {
                              // Infinity and NaN leave the field empty, as a null does.
                              return std::isfinite(figure) ? formatRoundTrip(figure)
                                                           : std::string();
                          },
                          [](const std::string& text) { return text; },
                          [](const std::vector<std::string>& texts) {
                              std::string items;
                              for (const std::string& text : texts) {
                                  // A list has to fit one CSV field: "a" and "b" become "a b".
                                  items += (items.empty() ? "" : " ") + text;
                              }
                              return items;
                          },
                      },
                      value);
}

} // namespace

// The order here is the order of the CSV columns, and trendRecord builds on it, so a key added or
// moved shifts the columns of both.
Record chargeRecord(const IndexedCharge& charge) {
    return {
        {"uuid", charge.uuid},
        {"log", charge.log.string()},
        {"cell", charge.cell ? FieldValue(charge.cell->id) : FieldValue(nullptr)},
        {"start", charge.startTime},
        {"port", charge.port},
        {"host", charge.host},
        {"duration_s", optional(charge.durationS)},
        {"rows", optional(charge.rows)},
        {"capacity_mAh", optional(charge.capacityMah)},
        {"energy_Wh", optional(charge.energyWh)},
        {"final_capacity_mAh", optional(charge.finalCapacityMah)},
        {"final_energy_Wh", optional(charge.finalEnergyWh)},
        {"ir_ohm", optional(charge.irOhm)},
        {"start_voltage_V", optional(charge.startVoltageV)},
        {"cv_start_s", optional(charge.cvStartS)},
        {"frame_errors", optional(charge.frameErrors)},
        {"end", charge.endText},
        {"completed", charge.completed},
        {"note", textOrNull(charge.note)},
    };
}

Record trendRecord(const TrendEntry& entry) {
    Record record = chargeRecord(entry.charge);
    // Added at the end, which keeps the columns of chargeRecord in their places.
    record.push_back({"capacity_percent", optional(entry.capacityPercent)});
    std::vector<std::string> outliers;
    for (const fences::FlaggedFigure& flagged : entry.outliers) {
        outliers.emplace_back(figureKey(flagged.figure));
    }
    // With no outliers this is an empty list and not null: [] in JSON, an empty field in CSV.
    record.push_back({"outliers", std::move(outliers)});
    return record;
}

Record cellRecord(const LoggedCell& cell) {
    return {
        {"id", cell.cell.id},
        {"name", optional(cell.cell.name)},
        {"chemistry", optional(cell.cell.chemistry)},
        {"rated_capacity_mAh", optional(cell.cell.ratedCapacityMah)},
        {"nominal_voltage_V", optional(cell.cell.nominalVoltage)},
        {"charges", cell.charges},
        {"last_start", optional(cell.lastStart)},
    };
}

// Appends and adds no line break, so a caller can put several objects into one string.
void appendJson(std::string& out, const Record& record) {
    out += '{';
    for (std::size_t i = 0; i < record.size(); ++i) {
        out += i == 0 ? "" : ",";
        appendJsonString(out, record[i].key);
        out += ':';
        appendJsonValue(out, record[i].value);
    }
    out += '}';
}

std::string jsonLine(const Record& record) {
    std::string line;
    appendJson(line, record);
    return line;
}

std::string csvHeader(std::span<const std::string_view> keys) {
    std::string line;
    for (const std::string_view key : keys) {
        // Keys are written without quoting, so they must hold no comma, quote or line break.
        line += (line.empty() ? "" : ",") + std::string(key);
    }
    return line;
}

std::string csvLine(const Record& record) {
    std::string line;
    for (std::size_t i = 0; i < record.size(); ++i) {
        // The comma depends on the index, not on whether `line` is empty, because the first field
        // may be empty text: an empty field and then 5 must give ",5", not "5".
        line += (i == 0 ? "" : ",") + csvField(fieldText(record[i].value));
    }
    return line;
}

} // namespace brevant::logtool
