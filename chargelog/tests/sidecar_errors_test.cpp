/*
 * Checks what the sidecar reader refuses, what it accepts at the edges, and the words it uses. The
 * tests start from the JSON of everyFieldSidecar, which parses as it stands, and spoil one thing
 * in it, so that the message can come only from that change. parseError turns the exception into
 * text that tables of cases can compare. Broken JSON is checked by the start of its message, wrong
 * values by the whole of it. The last test goes through readSidecar and real files, where the
 * message also names the path.
 */
#include "chargelog/charge_log_error.h"
#include "chargelog/sidecar.h"
#include "sidecar_sample.h"
#include "testing/temp_folder.h"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>

namespace brevant {
namespace {

using nlohmann::json;

// The message parseSidecar raises for `text`.
std::string parseError(const std::string& text) {
    // Only ChargeLogError is caught. Another exception type leaves the helper and fails the test,
    // so the cases also check that the JSON library's own exceptions do not get out of
    // parseSidecar.
    try {
        parseSidecar(text);
    } catch (const ChargeLogError& e) {
        return e.message();
    }
    // Returned when the text was accepted, so a case that should have failed shows this in the
    // comparison.
    return "(no error)";
}

TEST(ChargeSidecarErrors, TextThatIsNoJsonIsNamedWithItsPlace) {
    const std::string good = sidecarJson(everyFieldSidecar());
    // How the message starts: where the parser stopped; its own words follow.
    const std::string syntax = "syntax error while parsing ";
    // Columns count from 1: in the text that is no UTF-8 the brace, the quoted key, the colon, the
    // blank and the opening quote take up 19, and the bad byte is the 20th. A number such as 1e400
    // is well-formed JSON but exceeds the largest double, about 1.8e308, so its message has no
    // "syntax error" part; that is why the phrase is added case by case and not in the loop.
    const struct {
        const char* name;
        std::string text;
        std::string start;
    } cases[] = {
        {"empty", "", "parse error at line 1, column 1: " + syntax},
        {"cut short", good.substr(0, 20), "parse error at line 2, column 19: " + syntax},
        {"not JSON at all", "Test Time / s,Unix Time / s\n",
         "parse error at line 1, column 1: " + syntax},
        {"a text that is no UTF-8", "{\"formatVersion\": \"\xFF\"}",
         "parse error at line 1, column 20: " + syntax},
        {"more after the document", good + "{}",
         "parse error at line " + std::to_string(std::count(good.begin(), good.end(), '\n') + 1) +
             ", column 1: " + syntax},
        {"a number beyond the double's range", "{\"formatVersion\": 1e400}",
         "number overflow parsing '1e400'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string expected = "Not a charge log sidecar: " + c.start;
        // Only as many characters as expected are compared, since the parser's own explanation
        // follows. A shorter message is compared whole and simply differs.
        const std::string message = parseError(c.text);
        EXPECT_EQ(message.substr(0, expected.size()), expected) << message;
    }
}

TEST(ChargeSidecarErrors, AValueOfTheWrongKindIsNamedByItsPlace) {
    // Kept as a parsed document so that a case can edit one value by its key and leave the rest
    // valid.
    const json good = json::parse(sidecarJson(everyFieldSidecar()));
    // The sample must really have every entry named here. On a json that can be changed,
    // operator[] adds a null for an absent key, so a case could otherwise fail for another reason
    // than the one it names. The numbers sit just outside their ranges: 2147483648 is one above
    // the highest 32-bit value and -2147483649 one below the lowest, while 18446744073709551615
    // fits only an unsigned 64-bit integer. The UUID ending in Z has the right length and dashes,
    // so only its last character is wrong.
    const struct {
        const char* name;
        // Changes the document in place. The case that makes Iact appear twice also removes the
        // name that stood there, yet the message is about the repeat: names are checked entry by
        // entry before the list is searched for missing ones.
        std::function<void(json&)> spoil;
        // The place is written as a path from the top of the document, with list positions counted
        // from 0, so parameters[3] is the fourth entry.
        const char* message;
    } cases[] = {
        {"a list for the document", [](json& d) { d = json::array(); },
         "the document is not an object"},
        {"no format version", [](json& d) { d.erase("formatVersion"); },
         "formatVersion is missing"},
        {"a later format version", [](json& d) { d["formatVersion"] = 2; },
         "formatVersion is 2, and only 1 is known"},
        {"the format version as a text", [](json& d) { d["formatVersion"] = "1"; },
         "formatVersion is not a whole number of 32 bits"},
        {"the format version as a double", [](json& d) { d["formatVersion"] = 1.0; },
         "formatVersion is not a whole number of 32 bits"},
        {"a program name that is a number", [](json& d) { d["program"]["name"] = 5; },
         "program.name is not a text"},
        {"no port", [](json& d) { d.erase("port"); }, "port is missing"},
        {"a port that is a text", [](json& d) { d["port"] = "COM1"; }, "port is not an object"},
        {"a start code beyond 32 bits",
         [](json& d) { d["startFrame"]["voltageCode"] = 2147483648LL; },
         "startFrame.voltageCode is not a whole number of 32 bits"},
        {"a parameter value that is a text", [](json& d) { d["parameters"][3]["value"] = "0.72"; },
         "parameters[3].value is not a number"},
        {"a number text with a blank", [](json& d) { d["parameters"][3]["value"] = "INF "; },
         "parameters[3].value is not a number"},
        {"ADCmax with a fraction", [](json& d) { d["parameters"][12]["value"] = 2047.5; },
         "parameters[12].value is not a whole number of 32 bits"},
        {"an unknown parameter", [](json& d) { d["parameters"][0]["name"] = "Ifoo"; },
         "parameters[0].name \"Ifoo\" is no charge parameter"},
        {"a parameter twice", [](json& d) { d["parameters"][1]["name"] = "Iact"; },
         "parameters[1].name \"Iact\" is there twice"},
        {"a parameter missing", [](json& d) { d["parameters"].erase(15); },
         "parameters has no BetaV"},
        {"parameters that are no list", [](json& d) { d["parameters"] = json::object(); },
         "parameters is not a list"},
        {"a change of a parameter spelt otherwise",
         [](json& d) { d["parameterChanges"][1]["name"] = "adcmax"; },
         "parameterChanges[1].name \"adcmax\" is no charge parameter"},
        {"a change without its old value", [](json& d) { d["parameterChanges"][0].erase("old"); },
         "parameterChanges[0].old is missing"},
        {"a whole parameter changed to far beyond 32 bits",
         [](json& d) { d["parameterChanges"][1]["new"] = 1e300; },
         "parameterChanges[1].new is not a whole number of 32 bits"},
        {"a whole parameter changed to just beyond 32 bits",
         [](json& d) { d["parameterChanges"][1]["new"] = 2147483648.0; },
         "parameterChanges[1].new is not a whole number of 32 bits"},
        {"a whole parameter changed to NaN",
         [](json& d) { d["parameterChanges"][1]["new"] = "NAN"; },
         "parameterChanges[1].new is not a whole number of 32 bits"},
        {"a whole parameter changed to infinity",
         [](json& d) { d["parameterChanges"][1]["new"] = "-INF"; },
         "parameterChanges[1].new is not a whole number of 32 bits"},
        {"a whole parameter changed to a fraction",
         [](json& d) { d["parameterChanges"][1]["new"] = 4095.5; },
         "parameterChanges[1].new is not a whole number of 32 bits"},
        {"a whole parameter changed from beyond 32 bits",
         [](json& d) { d["parameterChanges"][1]["old"] = -2147483649.0; },
         "parameterChanges[1].old is not a whole number of 32 bits"},
        {"a gap without its reason", [](json& d) { d["gaps"][1].erase("reason"); },
         "gaps[1].reason is missing"},
        {"a row count beyond 64 bits",
         [](json& d) { d["checkpoint"]["rows"] = 18446744073709551615ULL; },
         "checkpoint.rows is not a whole number of 64 bits"},
        {"a row count as a double", [](json& d) { d["checkpoint"]["rows"] = 1e20; },
         "checkpoint.rows is not a whole number of 64 bits"},
        {"a negative row count", [](json& d) { d["checkpoint"]["rows"] = -5; },
         "checkpoint.rows is negative"},
        {"a negative step count", [](json& d) { d["checkpoint"]["stepCount"] = -1; },
         "checkpoint.stepCount is negative"},
        {"a summary of negative rows", [](json& d) { d["summary"]["rows"] = -5; },
         "summary.rows is negative"},
        {"a summary of negative steps", [](json& d) { d["summary"]["steps"] = -2; },
         "summary.steps is negative"},
        {"a flag that is a number", [](json& d) { d["checkpoint"]["gapSinceLastRow"] = 1; },
         "checkpoint.gapSinceLastRow is not true or false"},
        {"a sample time that is null",
         [](json& d) { d["checkpoint"]["resistance"]["before"][1]["time"] = nullptr; },
         "checkpoint.resistance.before[1].time is not a number"},
        {"a state total without its charge",
         [](json& d) { d["checkpoint"]["states"][0].erase("chargeAs"); },
         "checkpoint.states[0].chargeAs is missing"},
        {"an estimate without its frames",
         [](json& d) { d["summary"]["internalResistance"].erase("framesBefore"); },
         "summary.internalResistance.framesBefore is missing"},
        {"an end of an unknown kind", [](json& d) { d["summary"]["end"]["kind"] = "exploded"; },
         "summary.end.kind \"exploded\" is not a way a charge ends"},
        {"a summary that is a list", [](json& d) { d["summary"] = json::array(); },
         "summary is not an object"},
        {"a final flag that is a text", [](json& d) { d["summary"]["final"] = "no"; },
         "summary.final is not true or false"},
        {"figures at completion that are a number",
         [](json& d) { d["summary"]["atCompletion"] = 3; },
         "summary.atCompletion is not an object"},
        {"figures at completion without their capacity",
         [](json& d) { d["summary"]["atCompletion"].erase("capacityAh"); },
         "summary.atCompletion.capacityAh is missing"},
        {"figures at completion at an end of an unknown kind",
         [](json& d) { d["summary"]["atCompletion"]["end"]["kind"] = "later"; },
         "summary.atCompletion.end.kind \"later\" is not a way a charge ends"},
        {"a charge id that is no UUID",
         [](json& d) { d["chargeId"] = "0f8e3c2a-7b1d-4e5f-9a60-b1c2d3e4f5aZ"; },
         "chargeId is not a UUID"},
        {"a charge id without its dashes",
         [](json& d) { d["chargeId"] = "0f8e3c2a7b1d4e5f9a60b1c2d3e4f5a6"; },
         "chargeId is not a UUID"},
        {"a charge id that is a number", [](json& d) { d["chargeId"] = 17; },
         "chargeId is not a text"},
        {"a host name of a megabyte", [](json& d) { d["host"] = std::string(1 << 20, 'h'); },
         "host is longer than 256 bytes"},
        {"a cell that is a text", [](json& d) { d["cell"] = "A17"; }, "cell is not an object"},
        {"a cell without its id", [](json& d) { d["cell"].erase("id"); }, "cell.id is missing"},
        {"a cell with an empty id", [](json& d) { d["cell"]["id"] = ""; }, "cell.id is empty"},
        {"a cell id that is a number", [](json& d) { d["cell"]["id"] = 17; },
         "cell.id is not a text"},
        {"a cell name of a megabyte",
         [](json& d) { d["cell"]["name"] = std::string(1 << 20, 'n'); },
         "cell.name is longer than 256 bytes"},
        {"a chemistry that is a list", [](json& d) { d["cell"]["chemistry"] = json::array(); },
         "cell.chemistry is not a text"},
        {"a negative rated capacity", [](json& d) { d["cell"]["ratedCapacityMah"] = -2500; },
         "cell.ratedCapacityMah is not a positive number"},
        {"a nominal voltage of NaN", [](json& d) { d["cell"]["nominalVoltage"] = "NAN"; },
         "cell.nominalVoltage is not a positive number"},
        {"a note of a megabyte", [](json& d) { d["note"] = std::string(1 << 20, 'x'); },
         "note is longer than 65536 bytes"},
        {"a note that is a number", [](json& d) { d["note"] = 3; }, "note is not a text"},
        {"a negative count of frame errors", [](json& d) { d["summary"]["frameErrors"] = -1; },
         "summary.frameErrors is negative"},
        {"frame errors as a text", [](json& d) { d["checkpoint"]["frameErrors"] = "3"; },
         "checkpoint.frameErrors is not a whole number of 64 bits"},
        {"a constant-voltage point without its time",
         [](json& d) { d["summary"]["constantVoltage"].erase("testTime"); },
         "summary.constantVoltage.testTime is missing"},
        {"a checkpoint's point without its charge",
         [](json& d) { d["checkpoint"]["constantVoltage"]["point"].erase("chargeAs"); },
         "checkpoint.constantVoltage.point.chargeAs is missing"},
        {"a checkpoint's Rapid flag that is a number",
         [](json& d) { d["checkpoint"]["constantVoltage"]["rapidLeft"] = 0; },
         "checkpoint.constantVoltage.rapidLeft is not true or false"},
        {"totals at completion with a state that is a text",
         [](json& d) { d["checkpoint"]["atCompletion"]["states"][0]["state"] = "1"; },
         "checkpoint.atCompletion.states[0].state is not a whole number of 32 bits"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case; otherwise the damage of earlier cases would add up and the
        // first of it would be reported every time.
        json spoilt = good;
        c.spoil(spoilt);
        // Going back through text tests the same path a file takes. dump writes a NaN or infinite
        // double as null, which is why the cases give such values as the texts "NAN" and "-INF".
        // The message is compared whole, so a change to its wording in the reader has to be made
        // here too.
        EXPECT_EQ(parseError(spoilt.dump()), std::string("Not a charge log sidecar: ") + c.message);
    }
}

// The counterpart of the refusals above: the limits themselves are accepted, and the 32-bit range
// binds only whole parameters. So 1e300 is read for Iact although it is refused for ADCmax.
TEST(ChargeSidecarErrors, AChangeToAnyValueItsParameterCanHoldIsRead) {
    const json good = json::parse(sidecarJson(everyFieldSidecar()));
    const struct {
        const char* name;
        int change; // 0: Iact, 1: ADCmax
        // A json and not a double, so that 4095 is written as an integer while 2147483647.0 is
        // written with its fraction. Both forms are valid for a whole parameter in a change,
        // unlike formatVersion, where 1.0 is refused.
        json value;
        double read;
    } cases[] = {
        {"the lowest whole value", 1, -2147483648.0, -2147483648.0},
        {"the highest whole value", 1, 2147483647.0, 2147483647.0},
        {"a whole value written as an integer", 1, 4095, 4095},
        {"a current far beyond 32 bits", 0, 1e300, 1e300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json changed = good;
        changed["parameterChanges"][c.change]["new"] = c.value;
        // Parsing must not throw here; an exception would end the test at this case.
        const ChargeSidecar sidecar = parseSidecar(changed.dump());
        EXPECT_EQ(sidecar.parameterChanges[static_cast<std::size_t>(c.change)].newValue, c.read);
    }
    // Kept out of the table because NaN equals nothing, itself included, so EXPECT_EQ could never
    // pass. The text "NAN" is how a sidecar holds this value, which a JSON number cannot express.
    json nan = good;
    nan["parameterChanges"][0]["new"] = "NAN";
    EXPECT_TRUE(std::isnan(parseSidecar(nan.dump()).parameterChanges[0].newValue));
}

TEST(ChargeSidecarErrors, AFileIsNamedInTheMessage) {
    testing::TempFolder folder;
    const std::filesystem::path file = folder / "charge.json";
    // Valid JSON with a known version, so the reader gets past both of those checks and stops at
    // the next thing it needs, the program.
    testing::writeFile(file, "{\"formatVersion\": 1}");
    try {
        readSidecar(file);
        FAIL() << "read";
    } catch (const ChargeLogError& e) {
        // Here the path comes first and "not" is in lower case, whereas parseSidecar, which knows
        // no file, starts its message with "Not".
        EXPECT_EQ(e.message(), file.string() + ": not a charge log sidecar: program is missing");
    }
    // Never created, so opening it fails and the message ends with the system's own reason in
    // place of a complaint about the content.
    const std::filesystem::path missing = folder / "gone.json";
    try {
        readSidecar(missing);
        FAIL() << "read";
    } catch (const ChargeLogError& e) {
        EXPECT_EQ(e.message(), "Cannot read " + missing.string() + ": No such file or directory");
    }
}

} // namespace
} // namespace brevant
