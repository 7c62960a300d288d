#pragma once
// The charges, a trend's entries and the cells as records for programs: JSON
// objects, or CSV lines with the same keys as their header. Every figure is
// the one stored, unrounded; a figure not known is null (an empty CSV
// field). docs/logbook.md tells what each key means.

#include "logbook/charge_trend.h"
#include "logbook/logbook.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace brevant::logtool {

// null, a truth, a count, a figure, a text or a list of texts.
using FieldValue =
    std::variant<std::nullptr_t, bool, std::int64_t, double, std::string, std::vector<std::string>>;
struct Field {
    std::string_view key;
    FieldValue value;
};
using Record = std::vector<Field>;

inline constexpr std::array<std::string_view, 19> kChargeKeys{"uuid",
                                                              "log",
                                                              "cell",
                                                              "start",
                                                              "port",
                                                              "host",
                                                              "duration_s",
                                                              "rows",
                                                              "capacity_mAh",
                                                              "energy_Wh",
                                                              "final_capacity_mAh",
                                                              "final_energy_Wh",
                                                              "ir_ohm",
                                                              "start_voltage_V",
                                                              "cv_start_s",
                                                              "frame_errors",
                                                              "end",
                                                              "completed",
                                                              "note"};
// A trend's entry: the charge's keys, then these.
inline constexpr std::array<std::string_view, 2> kTrendKeys{"capacity_percent", "outliers"};
inline constexpr std::array<std::string_view, 7> kCellKeys{
    "id", "name", "chemistry", "rated_capacity_mAh", "nominal_voltage_V", "charges", "last_start",
};

Record chargeRecord(const IndexedCharge& charge);
Record trendRecord(const TrendEntry& entry);
Record cellRecord(const LoggedCell& cell);

// One JSON object on one line, without its end. A text that is no UTF-8 (a
// path can be any bytes) has U+FFFD in place of each bad byte; a figure that
// is not finite is null.
void appendJson(std::string& out, const Record& record);
std::string jsonLine(const Record& record);

// The CSV header of `keys`, and a record's line in the same order; neither
// with its end. A field with a comma, a quote or a line break is quoted as
// RFC 4180 has it; a list is its items joined by spaces.
std::string csvHeader(std::span<const std::string_view> keys);
std::string csvLine(const Record& record);

} // namespace brevant::logtool
