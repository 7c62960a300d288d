/*
 * Tests the sidecar's JSON from both sides: what the writer puts in the document, and what the
 * reader makes of it. Most tests start from the fully populated sample, change a few members or
 * JSON keys, and then check single keys or hand the result to expectSameSidecar. The round trips
 * show that nothing is lost, while the checks on keys and texts pin the format itself, which a
 * writer and reader changed together could otherwise alter unnoticed. Two tests remove keys to
 * stand for files of older programs.
 */
#include "chargelog/csv_format.h"
#include "chargelog/sidecar.h"
#include "comma_locale.h"
#include "sidecar_fields.h"
#include "sidecar_sample.h"

#include <clocale>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

namespace brevant {
namespace {

using Limits = std::numeric_limits<double>;
using nlohmann::json;

// Compares two sidecars member by member, with the result read back first and the expected one
// second. Doubles have to match exactly, so a sidecar holding NaN cannot go through here; the test
// of values that are not finite checks its members one by one. A new sidecar member is compared
// only once it is added here or to the tuple helper of its struct.
void expectSameSidecar(const ChargeSidecar& back, const ChargeSidecar& original) {
    EXPECT_EQ(back.programName, original.programName);
    EXPECT_EQ(back.programVersion, original.programVersion);
    EXPECT_EQ(back.portLabel, original.portLabel);
    EXPECT_EQ(back.devicePath, original.devicePath);
    EXPECT_EQ(back.chargeId, original.chargeId);
    EXPECT_EQ(back.host, original.host);
    EXPECT_EQ(back.cell, original.cell);
    EXPECT_EQ(back.note, original.note);
    EXPECT_EQ(back.startVoltageCode, original.startVoltageCode);
    EXPECT_EQ(back.voltageCorrection, original.voltageCorrection);
    EXPECT_EQ(parameterFields(back.parameters), parameterFields(original.parameters));
    EXPECT_EQ(listFields(back.parameterChanges, changeFields),
              listFields(original.parameterChanges, changeFields));
    EXPECT_EQ(listFields(back.gaps, gapFields), listFields(original.gaps, gapFields));
    EXPECT_EQ(checkpointFields(back.checkpoint), checkpointFields(original.checkpoint));
    // An assertion that ends the function, because the lines below dereference both summaries. It
    // leaves only this helper; the calling test goes on.
    ASSERT_EQ(back.summary.has_value(), original.summary.has_value());
    if (original.summary) {
        EXPECT_EQ(summaryFields(*back.summary), summaryFields(*original.summary));
    }
}

TEST(ChargeSidecarJson, ReadsBackEveryField) {
    const ChargeSidecar original = everyFieldSidecar();
    expectSameSidecar(parseSidecar(sidecarJson(original)), original);
}

// A missing summary and a missing start frame are written differently: the summary key is left out
// altogether, while the two start frame values are present as null.
TEST(ChargeSidecarJson, ReadsBackASidecarOfAChargeJustStarted) {
    ChargeSidecar original;
    original.programVersion = "1";
    original.parameters = defaultChargeParameters();
    const std::string text = sidecarJson(original);
    expectSameSidecar(parseSidecar(text), original);
    const json document = json::parse(text);
    EXPECT_FALSE(document.contains("summary"));
    // The document is const, and operator[] on a const json requires the key to exist, so the
    // writer must always put these keys there.
    EXPECT_TRUE(document["startFrame"]["voltageCode"].is_null());
    EXPECT_TRUE(document["startFrame"]["voltageCorrection"].is_null());
}

// JSON has no number for infinity or NaN, and the library would write null for them. The
// parameters carry the texts INF, -INF and NAN instead, which the reader turns back into the
// doubles.
TEST(ChargeSidecarJson, KeepsParametersThatAreNoFiniteNumberAsTheirTexts) {
    ChargeSidecar original = everyFieldSidecar();
    original.parameters.Vref = Limits::infinity();
    original.parameters.GainI = -Limits::infinity();
    original.parameters.Rsense = Limits::quiet_NaN();
    original.voltageCorrection = Limits::quiet_NaN();
    const std::string text = sidecarJson(original);
    const json document = json::parse(text);
    // The indexes follow the order of the parameter table in the document, where GainI is 10, Vref
    // 11 and Rsense 13.
    EXPECT_EQ(document["parameters"][11]["value"], "INF");
    EXPECT_EQ(document["parameters"][10]["value"], "-INF");
    EXPECT_EQ(document["parameters"][13]["value"], "NAN");

    const ChargeSidecar back = parseSidecar(text);
    EXPECT_EQ(back.parameters.Vref, Limits::infinity());
    EXPECT_EQ(back.parameters.GainI, -Limits::infinity());
    EXPECT_TRUE(std::isnan(back.parameters.Rsense));
    // The NaN has to come back as a value that is present; had it been written as null, it would
    // read as no correction at all.
    ASSERT_TRUE(back.voltageCorrection.has_value());
    // NaN is unequal to itself, so it is tested with isnan rather than by comparison.
    EXPECT_TRUE(std::isnan(*back.voltageCorrection));
}

// The byte FF cannot occur in UTF-8, and the library's default is to throw on such a string. Here
// the byte becomes U+FFFD, encoded as EF BF BD, so the sidecar is still written but the original
// path cannot be recovered from it.
TEST(ChargeSidecarJson, WritesABytePathThatIsNoUtf8WithReplacementCharacters) {
    ChargeSidecar original = everyFieldSidecar();
    // The hexadecimal escape ends at the U, which is no hexadecimal digit. A following letter from
    // A to F would become part of it.
    original.devicePath = "/dev/tty\xFFUSB0";
    EXPECT_EQ(parseSidecar(sidecarJson(original)).devicePath, "/dev/tty\xEF\xBF\xBDUSB0");
}

TEST(ChargeSidecarJson, NamesEveryParameterWithItsValueAndUnitInTheTablesOrder) {
    const json document = json::parse(sidecarJson(everyFieldSidecar()));
    const struct {
        const char* name;
        const char* unit;
    } expected[] = {
        {"Iact", "A"},   {"Irap", "A"},     {"Iterm", "A"}, {"Imax", "A"},
        {"Vact", "V"},   {"Vrs", "V"},      {"Vfull", "V"}, {"Vmax", "V"},
        {"Vrech", "V"},  {"GainV", "1"},    {"GainI", "1"}, {"Vref", "V"},
        {"ADCmax", "1"}, {"Rsense", "Ohm"}, {"BetaI", "1"}, {"BetaV", "1"},
    };
    // Has to stop the test on a mismatch, as the loop and the checks after it index the array by
    // position.
    ASSERT_EQ(document["parameters"].size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(document["parameters"][i]["name"], expected[i].name);
        EXPECT_EQ(document["parameters"][i]["unit"], expected[i].unit);
    }
    EXPECT_EQ(document["parameters"][0]["value"].get<double>(), 1.0 / 3.0);
    EXPECT_EQ(document["parameters"][12]["value"], -2147483647);
    // The library compares integers and floating point numbers by value, so the check above would
    // also accept -2147483647.0; this one demands an integer.
    EXPECT_TRUE(document["parameters"][12]["value"].is_number_integer());
}

// Checks the parts that explain the CSV file to a program that knows only the JSON: the sign
// convention, the columns, and the texts of the state and error codes.
TEST(ChargeSidecarJson, DescribesTheLogForOtherReaders) {
    const json document = json::parse(sidecarJson(everyFieldSidecar()));
    EXPECT_EQ(document["formatVersion"], 1);
    EXPECT_EQ(document["program"]["name"], "Brevant");
    EXPECT_EQ(document["program"]["version"], "0.1.0-test");
    EXPECT_EQ(document["signConvention"], "current positive while charging");

    std::string headers;
    for (const json& column : document["columns"]) {
        const std::string unit = column["unit"];
        // A column without a unit has its quantity alone as header; otherwise the two are joined
        // by a slash with a space on either side.
        EXPECT_EQ(column["header"],
                  column["quantity"].get<std::string>() + (unit.empty() ? "" : " / " + unit));
        headers += (headers.empty() ? "" : ",") + column["header"].get<std::string>();
    }
    // Joined with commas, the described headers must give exactly the header line of the log, so a
    // column added, renamed or moved in only one of the two places fails here.
    EXPECT_EQ(headers + "\n", csvHeaderLine());

    const char* states[] = {
        "Charger Initialization", "Activation", "Rapid",
        "Charge completed",       "Error",      "Wait for correct battery temperature",
        "No battery in charger"};
    const char* errors[] = {"No Error",
                            "Voltage Error",
                            "Current Error",
                            "Activation Timeout Error",
                            "Rapid Timeout Error",
                            "Full Timeout Error",
                            "Activation Start Timeout Error"};
    // All 16 codes from 0 to 15 are listed, though only 0 to 6 have words. The others carry their
    // number as text, so code 12 reads "12".
    ASSERT_EQ(document["chargerStates"].size(), 16u);
    ASSERT_EQ(document["chargerErrors"].size(), 16u);
    for (int code = 0; code < 16; ++code) {
        SCOPED_TRACE(code);
        EXPECT_EQ(document["chargerStates"][code]["code"], code);
        EXPECT_EQ(document["chargerErrors"][code]["code"], code);
        const std::string number = std::to_string(code);
        // The condition also keeps the index within the seven texts, since only the chosen branch
        // is evaluated.
        EXPECT_EQ(document["chargerStates"][code]["text"], code < 7 ? states[code] : number);
        EXPECT_EQ(document["chargerErrors"][code]["text"], code < 7 ? errors[code] : number);
    }
}

TEST(ChargeSidecarJson, TellsHowTheChargeEndedInWords) {
    const json document = json::parse(sidecarJson(everyFieldSidecar()));
    EXPECT_EQ(document["summary"]["end"]["kind"], "chargerError");
    EXPECT_EQ(document["summary"]["end"]["errorCode"], 5);
    // The text joins the code with its words from the error table, where code 5 is "Full Timeout
    // Error".
    EXPECT_EQ(document["summary"]["end"]["text"], "error 5 Full Timeout Error");
}

// Covers both directions for each kind listed. A kind added to the enum is not picked up by itself
// and needs its own row.
TEST(ChargeSidecarJson, NamesEveryWayAChargeEndsAndReadsItBack) {
    const struct {
        ChargeEnd end;
        const char* kind;
    } cases[] = {
        {{ChargeEndKind::Completed, 0}, "completed"},
        {{ChargeEndKind::ChargerError, 12}, "chargerError"},
        {{ChargeEndKind::NewCharge, 0}, "newCharge"},
        {{ChargeEndKind::ProgramExit, 0}, "programExit"},
        {{ChargeEndKind::Interrupted, 0}, "interrupted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        ChargeSidecar original = everyFieldSidecar();
        original.summary->end = c.end;
        const std::string text = sidecarJson(original);
        EXPECT_EQ(json::parse(text)["summary"]["end"]["kind"], c.kind);
        EXPECT_EQ(parseSidecar(text).summary->end, c.end);
    }
}

// The same key names appear at two levels, so each figure is checked where the sample's values
// differ: 512.3 mAh for the whole charge against 487.5 at completion, and 3600.125 seconds against
// 3000.375.
TEST(ChargeSidecarJson, WritesTheFiguresAtCompletionBesideTheFinalOnes) {
    const json document = json::parse(sidecarJson(everyFieldSidecar()));
    const json& summary = document["summary"];
    EXPECT_EQ(summary["capacityMah"], 512.3) << "the charge's own figures keep their names";
    EXPECT_EQ(summary["durationSeconds"], 3600.125);
    EXPECT_EQ(summary["final"], false);
    const json& atCompletion = summary["atCompletion"];
    EXPECT_EQ(atCompletion["end"]["text"], "completed");
    EXPECT_EQ(atCompletion["durationSeconds"], 3000.375);
    EXPECT_EQ(atCompletion["capacityAh"], 0.4875);
    EXPECT_EQ(atCompletion["capacityMah"], 487.5);
    EXPECT_EQ(atCompletion["energyWh"], 1.9375);
    EXPECT_EQ(atCompletion["states"][0]["seconds"], 2999.5);
    EXPECT_EQ(document["checkpoint"]["atCompletion"]["chargeAs"], 1111.0625);

    ChargeSidecar running = everyFieldSidecar();
    running.summary->atCompletion.reset();
    running.checkpoint.atCompletion.reset();
    const json without = json::parse(sidecarJson(running));
    // With no completion to report the key stays and holds null, unlike the summary, whose key is
    // left out when there is none.
    EXPECT_TRUE(without["summary"]["atCompletion"].is_null());
    EXPECT_TRUE(without["checkpoint"]["atCompletion"].is_null());
}

// Removes the keys from a current document instead of keeping an old file. The missing figures
// must read as absent, and a missing final key as true.
TEST(ChargeSidecarJson, ReadsTheSidecarOfAnOlderProgramWithoutTheFiguresAtCompletion) {
    json older = json::parse(sidecarJson(everyFieldSidecar()));
    older["summary"].erase("atCompletion");
    older["summary"].erase("final");
    older["checkpoint"].erase("atCompletion");

    ChargeSidecar expected = everyFieldSidecar();
    expected.summary->atCompletion.reset();
    expected.summary->isFinal = true; // it wrote its summary only at the end
    expected.checkpoint.atCompletion.reset();
    expectSameSidecar(parseSidecar(older.dump()), expected);
}

TEST(ChargeSidecarJson, WritesTheChargesIdentityAndTheCellUnderTheirNames) {
    const json document = json::parse(sidecarJson(everyFieldSidecar()));
    EXPECT_EQ(document["formatVersion"], 1) << "an older program still reads the file";
    EXPECT_EQ(document["chargeId"], "0f8e3c2a-7b1d-4e5f-9a60-b1c2d3e4f5a6");
    EXPECT_EQ(document["host"], "bench-7.lab");
    EXPECT_EQ(document["cell"]["id"], "A17");
    EXPECT_EQ(document["cell"]["chemistry"], "Li-ion NMC");
    EXPECT_EQ(document["cell"]["ratedCapacityMah"], 2499.5);
    EXPECT_EQ(document["note"], "Warm room;\nsecond line, é");
    const json& point = document["summary"]["constantVoltage"];
    EXPECT_EQ(point["testTime"], 2400.5);
    EXPECT_EQ(point["constantCurrentSeconds"], 2300.25);
    EXPECT_EQ(point["constantVoltageCapacityAh"], 0.03125);
    EXPECT_EQ(document["summary"]["frameErrors"], 9000000001);
    EXPECT_EQ(document["summary"]["atCompletion"]["frameErrors"], 3);

    ChargeSidecar bare = everyFieldSidecar();
    bare.chargeId.reset();
    bare.host.clear();
    // Only the id is given, so the cell is still an object, with null for the details not known.
    bare.cell = CellInfo{"A17", std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    bare.note.clear();
    bare.summary->constantVoltage.reset();
    const json without = json::parse(sidecarJson(bare));
    EXPECT_TRUE(without["chargeId"].is_null());
    EXPECT_TRUE(without["host"].is_null());
    EXPECT_TRUE(without["cell"]["name"].is_null());
    EXPECT_TRUE(without["cell"]["nominalVoltage"].is_null());
    // An empty note is written as an empty string but an empty host as null; both read back as
    // empty strings.
    EXPECT_EQ(without["note"], "");
    EXPECT_TRUE(without["summary"]["constantVoltage"].is_null());
    expectSameSidecar(parseSidecar(without.dump()), bare);
    // Without a cell the whole value is null, not an object full of nulls.
    bare.cell.reset();
    EXPECT_TRUE(json::parse(sidecarJson(bare))["cell"].is_null());
}

TEST(ChargeSidecarJson, ReadsTheSidecarOfAnOlderProgramWithoutIdentityCellOrTheNewFigures) {
    json older = json::parse(sidecarJson(everyFieldSidecar()));
    for (const char* key : {"chargeId", "host", "cell", "note"}) {
        older.erase(key);
    }
    // Pointers, so that the keys are erased from the document itself and not from copies. Erasing
    // a key leaves the library's other object members in place, so the nested pointers stay valid.
    for (json* figures : {&older["summary"], &older["summary"]["atCompletion"],
                          &older["checkpoint"], &older["checkpoint"]["atCompletion"]}) {
        figures->erase("constantVoltage");
        figures->erase("frameErrors");
    }

    ChargeSidecar expected = everyFieldSidecar();
    expected.chargeId.reset();
    expected.host.clear();
    expected.cell.reset();
    expected.note.clear();
    // The summary's point is optional and reads as absent, while the checkpoint's constantVoltage
    // is a plain struct and falls back to its defaults. The final key was not removed, so isFinal
    // keeps the sample's false.
    expected.summary->constantVoltage.reset();
    expected.summary->frameErrors.reset(); // not counted, rather than none
    expected.summary->atCompletion->constantVoltage.reset();
    expected.summary->atCompletion->frameErrors.reset();
    expected.checkpoint.constantVoltage = {}; // no Vfull: no point looked for
    expected.checkpoint.frameErrors.reset();
    expected.checkpoint.atCompletion->constantVoltage = {};
    expected.checkpoint.atCompletion->frameErrors.reset();
    expectSameSidecar(parseSidecar(older.dump()), expected);
}

// The reader lowers the letters, so one charge has one spelling of its id and ids can be compared
// as plain strings.
TEST(ChargeSidecarJson, ReadsAChargeIdInCapitalsAsTheLowercaseOne) {
    json document = json::parse(sidecarJson(everyFieldSidecar()));
    document["chargeId"] = "0F8E3C2A-7B1D-4E5F-9A60-B1C2D3E4F5A6";
    EXPECT_EQ(parseSidecar(document.dump()).chargeId, "0f8e3c2a-7b1d-4e5f-9a60-b1c2d3e4f5a6");
}

// Number functions of the C library follow the locale and could write 0,3 or stop reading at the
// point. Writing and parsing therefore both happen while the comma locale is in force.
TEST(ChargeSidecarJson, WritesAndReadsThePointUnderALocaleWithADecimalComma) {
    CommaLocale comma;
    // If the decimal point were still a point, the rest would pass without showing anything.
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    const ChargeSidecar original = everyFieldSidecar();
    const std::string text = sidecarJson(original);
    const ChargeSidecar back = parseSidecar(text);

    // Looks at the raw text, since a round trip alone would not show how the number was written.
    // The space after the colon belongs to the indented layout, so compact output would fail here
    // too.
    EXPECT_NE(text.find("\"voltageCorrection\": 0.30000000000000004"), std::string::npos);
    expectSameSidecar(back, original);
}

} // namespace
} // namespace brevant
