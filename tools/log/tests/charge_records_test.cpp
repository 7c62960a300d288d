// The records brevant-log gives programs: exactly the documented keys in
// their order, each figure as stored, null for what is not known, and CSV
// fields quoted where they must be.

#include "charge_records.h"
#include "charge_tables.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>

namespace brevant::logtool {
namespace {

using Json = nlohmann::json;

// Takes the keys from the record itself, because nlohmann::json sorts an object's keys and parsed
// JSON could not show their order.
std::vector<std::string> keysOf(const Record& record) {
    std::vector<std::string> keys;
    for (const Field& field : record) {
        keys.emplace_back(field.key);
    }
    return keys;
}

std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> list;
    std::istringstream in(text);
    for (std::string word; in >> word;) {
        list.push_back(word);
    }
    return list;
}

// Goes through the text jsonLine writes, so that a test sees what another JSON reader would.
Json parsed(const Record& record) {
    return Json::parse(jsonLine(record));
}

// A string_view does not turn into a string implicitly, but the vector's range constructor builds
// each string explicitly.
template <std::size_t N>
std::vector<std::string> asStrings(const std::array<std::string_view, N>& keys) {
    return {keys.begin(), keys.end()};
}

// A charge with a value in each field the records show. The figures at completion differ from the
// final ones (7.4 against 7.8 Wh), so that swapped columns would be noticed.
IndexedCharge fullCharge() {
    IndexedCharge charge;
    charge.uuid = "0b7c5e1a-9d4f-4c1e-8a57-3f2d6e9b1c40";
    charge.log = "/logs/2026-12-01T08-00-00_COM3.bdf.csv";
    charge.cell = CellInfo{"A17", "blue", std::nullopt, std::nullopt, std::nullopt};
    charge.startTime = "2026-12-01T08:00:00+01:00";
    charge.port = "COM3";
    charge.host = "bench-pc";
    charge.durationS = 3600.5;
    charge.rows = 3601;
    // Sixteen significant digits: a stream's default precision of six would print 2000.12 and fail
    // the exact comparisons.
    charge.capacityMah = 2000.123456789012;
    charge.energyWh = 7.4;
    charge.finalCapacityMah = 2100;
    charge.finalEnergyWh = 7.8;
    charge.irOhm = 0.0512;
    charge.startVoltageV = 3.6;
    charge.cvStartS = 2700;
    charge.frameErrors = 2;
    charge.endText = "completed";
    charge.completed = true;
    // Holds a comma, quotes and a line break, each of which makes a CSV field need quoting.
    charge.note = "new contacts, \"gold\"\nsecond line";
    return charge;
}

TEST(ChargeRecords, AChargeHasExactlyTheDocumentedKeysInTheirOrder) {
    const std::vector<std::string> expected =
        words("uuid log cell start port host duration_s rows capacity_mAh energy_Wh "
              "final_capacity_mAh final_energy_Wh ir_ohm start_voltage_V cv_start_s "
              "frame_errors end completed note");
    EXPECT_EQ(keysOf(chargeRecord(fullCharge())), expected);
    // A charge of which nothing is known keeps all its keys; a value that is missing must not drop
    // its column.
    EXPECT_EQ(keysOf(chargeRecord(IndexedCharge{})), expected);
    EXPECT_EQ(asStrings(kChargeKeys), expected);

    // A trend record is the charge's record with two keys after it. The outliers are told by the
    // figures' own key names, so Capacity becomes "capacity_mAh".
    TrendEntry entry{fullCharge(),
                     98.5,
                     {{fences::Figure::Capacity, 2000, {}}, {fences::Figure::Duration, 3600, {}}}};
    std::vector<std::string> trendKeys = expected;
    trendKeys.push_back("capacity_percent");
    trendKeys.push_back("outliers");
    const Record trend = trendRecord(entry);
    EXPECT_EQ(keysOf(trend), trendKeys);
    EXPECT_EQ(parsed(trend)["outliers"], Json::parse(R"(["capacity_mAh", "duration_s"])"));
    EXPECT_EQ(parsed(trend)["capacity_percent"], 98.5);

    const std::vector<std::string> cellKeys =
        words("id name chemistry rated_capacity_mAh nominal_voltage_V charges last_start");
    EXPECT_EQ(keysOf(cellRecord(LoggedCell{})), cellKeys);
    EXPECT_EQ(asStrings(kCellKeys), cellKeys);
}

TEST(ChargeRecords, FiguresAreAsStoredAndWhatIsNotKnownIsNull) {
    const Json full = parsed(chargeRecord(fullCharge()));
    // Compared for equality, without a tolerance: any rounding on the way through the text is a
    // failure.
    EXPECT_EQ(full["capacity_mAh"].get<double>(), 2000.123456789012);
    EXPECT_EQ(full["ir_ohm"].get<double>(), 0.0512);
    EXPECT_EQ(full["rows"].get<std::int64_t>(), 3601);
    EXPECT_EQ(full["cell"], "A17");
    EXPECT_EQ(full["completed"], true);

    // The optional figures are reset and the note is emptied; an empty note counts as not known
    // and comes out as null too.
    IndexedCharge sparse = fullCharge();
    sparse.cell.reset();
    sparse.irOhm.reset();
    sparse.cvStartS.reset();
    sparse.rows.reset();
    sparse.note.clear();
    // A hand-edited logbook may hold an infinity.
    sparse.energyWh = std::numeric_limits<double>::infinity();
    const Json nulls = parsed(chargeRecord(sparse));
    for (const char* key : {"cell", "ir_ohm", "cv_start_s", "rows", "note", "energy_Wh"}) {
        EXPECT_TRUE(nulls[key].is_null()) << key;
    }
    const std::string csv = csvLine(chargeRecord(sparse));
    // In CSV an unknown value is an empty field: with no cell, the commas after the log and before
    // the start meet.
    EXPECT_NE(csv.find(",,"), std::string::npos) << csv;
    // No text in this charge contains "inf", so finding it would mean that the infinite energy was
    // printed.
    EXPECT_EQ(csv.find("inf"), std::string::npos) << csv;

    LoggedCell cell{{"A17", std::nullopt, "Li-ion", 2500, std::nullopt}, 3, "2026-12-01"};
    const Json cellJson = parsed(cellRecord(cell));
    EXPECT_TRUE(cellJson["name"].is_null());
    EXPECT_TRUE(cellJson["nominal_voltage_V"].is_null());
    EXPECT_EQ(cellJson["rated_capacity_mAh"], 2500);
}

TEST(ChargeRecords, CsvQuotesWhatWouldSplitAFieldAndKeepsFiguresExact) {
    const std::string header = csvHeader(kChargeKeys);
    EXPECT_EQ(header, "uuid,log,cell,start,port,host,duration_s,rows,capacity_mAh,energy_Wh,"
                      "final_capacity_mAh,final_energy_Wh,ir_ohm,start_voltage_V,cv_start_s,"
                      "frame_errors,end,completed,note");
    // Only the note is quoted, with its inner quotes doubled and its line break kept. A whole
    // figure stays bare here (2100), while the JSON writer gives it a ".0".
    EXPECT_EQ(csvLine(chargeRecord(fullCharge())),
              "0b7c5e1a-9d4f-4c1e-8a57-3f2d6e9b1c40,/logs/2026-12-01T08-00-00_COM3.bdf.csv,A17,"
              "2026-12-01T08:00:00+01:00,COM3,bench-pc,3600.5,3601,2000.123456789012,7.4,2100,"
              "7.8,0.0512,3.6,2700,2,completed,true,"
              "\"new contacts, \"\"gold\"\"\nsecond line\"");
    TrendEntry entry{fullCharge(),
                     std::nullopt,
                     {{fences::Figure::Capacity, 0, {}}, {fences::Figure::Energy, 0, {}}}};
    // The unknown share leaves an empty field between the note and the outliers. These are joined
    // by a space, so that the list stays one field without quotes.
    const std::string trend = csvLine(trendRecord(entry));
    EXPECT_TRUE(trend.ends_with(",,capacity_mAh energy_Wh")) << trend;
}

TEST(ChargeTables, RoundedForPeopleWithUnknownFiguresAsDashes) {
    IndexedCharge charge = fullCharge();
    charge.irOhm.reset();
    charge.cell = CellInfo{"A\x1b[2J", std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    const std::string table = chargesTable(std::vector{charge});
    // 3600.5 s rounds up to 1:00:01. The escape byte in the cell's id is shown as "?", so a logged
    // name cannot send the terminal a control sequence, and the columns are still aligned by what
    // is shown.
    EXPECT_EQ(table, "start                cell   port  duration   mAh    Wh  IR mΩ  end\n"
                     "2026-12-01 08:00:00  A?[2J  COM3   1:00:01  2000  7.40      -  completed\n");
    EXPECT_EQ(durationText(59.4), "0:00:59");
    // Hours run on past a day: 90061 s is 25 * 3600 + 61.
    EXPECT_EQ(durationText(90061), "25:01:01");
}

} // namespace
} // namespace brevant::logtool
