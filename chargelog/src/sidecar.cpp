/*
 * Turns a ChargeSidecar into its JSON document and back. Writing builds the whole document in
 * memory and then replaces the file; reading loads a bounded number of bytes, parses them, checks
 * the format version and fills the struct field by field. Whatever is wrong with the content is
 * raised as a Problem deep in the readers, and the two public entry points turn it into a
 * ChargeLogError with their own wording. Some of what is written serves only other readers of the
 * file and is not read back. Checkpoint, gaps and summary are left to the functions of
 * summary_json.
 */
#include "chargelog/sidecar.h"

#include "atomic_write.h"
#include "chargelog/charge_log_error.h"
#include "chargelog/csv_format.h"
#include "charger/charger_status.h"
#include "common/bounded_file.h"
#include "common/system_error_text.h"
#include "json_values.h"
#include "summary_json.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace brevant {

using sidecar_json::Json;
using sidecar_json::JsonField;

namespace {

// The codes a state or an error digit can carry: one hexadecimal digit.
constexpr std::int32_t kCodeCount = 16;

// The kind decides which of the two member pointers of a table row is used, so an integer
// parameter is written as an integer and not by way of a float. readParameters makes the same
// choice.
Json parametersJson(const ChargeParameters& parameters) {
    Json list = Json::array();
    for (const ParameterInfo& info : kChargeParameterTable) {
        Json value = info.kind == ParameterKind::Int32
                         ? Json(parameters.*info.intField)
                         : sidecar_json::number(parameters.*info.floatField);
        list.push_back({{"name", info.name},
                        {"value", std::move(value)},
                        {"unit", chargeParameterUnit(info)}});
    }
    return list;
}

// The table's row of a name as the table spells it.
const ParameterInfo* parameterNamed(std::string_view name) {
    // The match is exact, including upper and lower case. The pointer returned points into the
    // table itself, which readParameters relies on to work out the row's index.
    const auto it = std::find_if(kChargeParameterTable.begin(), kChargeParameterTable.end(),
                                 [&](const ParameterInfo& info) { return info.name == name; });
    return it == kChargeParameterTable.end() ? nullptr : &*it;
}

// All sixteen, each once; the unit is for other readers.
ChargeParameters readParameters(const JsonField& field) {
    // The items may come in any order. An unknown or repeated name fails at that item's name, a
    // missing one at the list as a whole, so a successful return means that every parameter was
    // set from the file.
    ChargeParameters parameters;
    std::array<bool, kChargeParameterTable.size()> seen{};
    for (const JsonField& item : field.items()) {
        const JsonField name = item["name"];
        const std::string text = name.text();
        const ParameterInfo* it = parameterNamed(text);
        if (it == nullptr) {
            name.fail("\"" + text + "\" is no charge parameter");
        }
        // Distance from the start of the table: the fourth row gives index 3, which is also its
        // place in seen.
        const auto index = static_cast<std::size_t>(it - kChargeParameterTable.data());
        if (seen[index]) {
            name.fail("\"" + text + "\" is there twice");
        }
        seen[index] = true;
        if (it->kind == ParameterKind::Int32) {
            parameters.*it->intField = item["value"].int32();
        } else {
            parameters.*it->floatField = item["value"].number();
        }
    }
    // Stops at the first gap in table order, so a list lacking several parameters names just one
    // of them.
    for (std::size_t i = 0; i < seen.size(); ++i) {
        if (!seen[i]) {
            field.fail("has no " + std::string(kChargeParameterTable[i].name));
        }
    }
    return parameters;
}

Json changesJson(const std::vector<ParameterChange>& changes) {
    Json list = Json::array();
    for (const ParameterChange& c : changes) {
        list.push_back({{"testTime", sidecar_json::number(c.testTime)},
                        {"name", c.name},
                        {"old", sidecar_json::number(c.oldValue)},
                        {"new", sidecar_json::number(c.newValue)}});
    }
    return list;
}

// Keeps the order of the file and does not check that the times rise; LoggedChargeRecording sorts
// its own copy before use.
std::vector<ParameterChange> readChanges(const JsonField& field) {
    std::vector<ParameterChange> changes;
    for (const JsonField& item : field.items()) {
        ParameterChange c;
        c.testTime = item["testTime"].number();
        const JsonField name = item["name"];
        c.name = name.text();
        const ParameterInfo* parameter = parameterNamed(c.name);
        if (parameter == nullptr) {
            name.fail("\"" + c.name + "\" is no charge parameter");
        }
        // The value goes into the parameter: it must be one that it holds.
        const bool whole = parameter->kind == ParameterKind::Int32;
        // Old and new are both held to the parameter's kind, so a bad old value rejects the
        // sidecar too, although it is the new one that replaces the parameter.
        c.oldValue = whole ? item["old"].int32Number() : item["old"].number();
        c.newValue = whole ? item["new"].int32Number() : item["new"].number();
        changes.push_back(std::move(c));
    }
    return changes;
}

// Describes the log's columns for other readers of the file. readSidecarDocument does not look at
// it, so a changed header or unit here does not affect reading a sidecar back.
Json columnsJson() {
    Json list = Json::array();
    for (const ChargeLogColumn& column : kChargeLogColumns) {
        list.push_back(
            {{"header", column.header}, {"quantity", column.quantity}, {"unit", column.unit}});
    }
    return list;
}

// Lists the codes 0 to 15 with their texts, whichever of them the charge really met. The function
// is passed in so that states and errors share one loop.
Json codeTextsJson(std::string (*textOf)(std::int32_t)) {
    Json list = Json::array();
    for (std::int32_t code = 0; code < kCodeCount; ++code) {
        list.push_back({{"code", code}, {"text", textOf(code)}});
    }
    return list;
}

// No cell at all becomes null. Within a cell the keys stay in place and an unknown detail is null,
// which readCell takes the same way as a missing key.
Json cellJson(const std::optional<CellInfo>& cell) {
    if (!cell) {
        return nullptr;
    }
    const auto optionalText = [](const std::optional<std::string>& text) {
        return text ? Json(*text) : Json(nullptr);
    };
    return {{"id", cell->id},
            {"name", optionalText(cell->name)},
            {"chemistry", optionalText(cell->chemistry)},
            {"ratedCapacityMah", sidecar_json::optionalNumber(cell->ratedCapacityMah)},
            {"nominalVoltage", sidecar_json::optionalNumber(cell->nominalVoltage)}};
}

// Only the id is required. The limits on the values are left to cellProblem, which sees the
// finished cell.
CellInfo readCell(const JsonField& field) {
    const auto optionalText = [&](std::string_view key) {
        const auto text = field.optional(key);
        return text ? std::optional(text->text()) : std::nullopt;
    };
    CellInfo cell{field["id"].text(), optionalText("name"), optionalText("chemistry"),
                  field.optionalNumber("ratedCapacityMah"), field.optionalNumber("nominalVoltage")};
    if (const auto problem = cellProblem(cell)) {
        // The problem's text is joined to the cell's path with a dot, so it has to start with the
        // name of the member at fault for the message to read as one path.
        throw sidecar_json::Problem{field.place() + "." + *problem};
    }
    return cell;
}

// The charge's identity; each part missing in the sidecars of older programs.
void readIdentity(const JsonField& root, ChargeSidecar& s) {
    if (const auto id = root.optional("chargeId")) {
        const auto uuid = uuidText(id->text());
        if (!uuid) {
            id->fail("is not a UUID");
        }
        // Stores the text that uuidText returned, not the text found in the file.
        s.chargeId = *uuid;
    }
    if (const auto host = root.optional("host")) {
        s.host = host->text();
        // The limit counts bytes, not characters, so a name with accents reaches it sooner. A name
        // of exactly the maximum length passes.
        if (s.host.size() > kIdentityTextMaxBytes) {
            host->fail("is longer than " + std::to_string(kIdentityTextMaxBytes) + " bytes");
        }
    }
    if (const auto cell = root.optional("cell")) {
        s.cell = readCell(*cell);
    }
    if (const auto note = root.optional("note")) {
        s.note = note->text();
        if (const auto problem = noteProblem(s.note)) {
            note->fail(*problem);
        }
    }
}

ChargeSidecar readSidecarDocument(const nlohmann::json& document) {
    const JsonField root(document, "");
    // Checked before anything else, so a sidecar of another format is reported by its version and
    // not by the first field that happens to differ.
    const JsonField version = root["formatVersion"];
    if (version.int32() != kSidecarFormatVersion) {
        version.fail("is " + std::to_string(version.int32()) + ", and only " +
                     std::to_string(kSidecarFormatVersion) + " is known");
    }
    ChargeSidecar s;
    const JsonField program = root["program"];
    s.programName = program["name"].text();
    s.programVersion = program["version"].text();
    const JsonField port = root["port"];
    s.portLabel = port["label"].text();
    s.devicePath = port["device"].text();
    readIdentity(root, s);
    const JsonField start = root["startFrame"];
    s.startVoltageCode = start.optionalInt32("voltageCode");
    s.voltageCorrection = start.optionalNumber("voltageCorrection");
    s.parameters = readParameters(root["parameters"]);
    // sidecarJson writes this key only when the value is false. When it is absent the struct's
    // default stands, which must therefore be true for a sidecar to survive being written and
    // read.
    if (const auto known = root.optional("parametersKnown")) {
        s.parametersKnown = known->boolean();
    }
    s.parameterChanges = readChanges(root["parameterChanges"]);
    s.gaps = sidecar_json::readGaps(root["gaps"]);
    s.checkpoint = sidecar_json::readCheckpoint(root["checkpoint"]);
    if (const auto summary = root.optional("summary")) {
        s.summary = sidecar_json::readSummary(*summary);
    }
    return s;
}

// Raises a Problem, which each caller words for its source.
ChargeSidecar parseOrThrowProblem(std::string_view json) {
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(json.begin(), json.end());
    } catch (const nlohmann::json::exception& e) {
        // A syntax error, and also a number beyond the double's range, which
        // the library reports as out of range rather than as a parse error.
        // Its text starts with the library's own tag, "[json.exception...] ".
        const std::string what = e.what();
        const std::size_t tagEnd = what.find("] ");
        throw sidecar_json::Problem{tagEnd == std::string::npos ? what : what.substr(tagEnd + 2)};
    }
    return readSidecarDocument(document);
}

} // namespace

// Sections are tested before single names, and whatever matches nothing gets "1". A new parameter
// with a unit, outside the two sections, needs its own branch or it is written as a ratio.
std::string_view chargeParameterUnit(const ParameterInfo& parameter) {
    if (parameter.section == "Current") {
        return "A";
    }
    if (parameter.section == "Voltage" || parameter.name == "Vref") {
        return "V";
    }
    if (parameter.name == "Rsense") {
        return "Ohm";
    }
    // GainV, GainI, BetaV, BetaI: ratios; ADCmax: a count.
    return "1";
}

// Optional values without content are written as null, so their keys stay visible. Only
// parametersKnown and summary are left out entirely. A key renamed here must be renamed in
// readSidecarDocument as well.
std::string sidecarJson(const ChargeSidecar& s) {
    Json document = {
        {"formatVersion", kSidecarFormatVersion},
        {"program", {{"name", s.programName}, {"version", s.programVersion}}},
        {"port", {{"label", s.portLabel}, {"device", s.devicePath}}},
        {"chargeId", s.chargeId ? Json(*s.chargeId) : Json(nullptr)},
        {"host", s.host.empty() ? Json(nullptr) : Json(s.host)},
        {"cell", cellJson(s.cell)},
        {"note", s.note},
        {"startFrame",
         {{"voltageCode", sidecar_json::optionalInteger(s.startVoltageCode)},
          {"voltageCorrection", sidecar_json::optionalNumber(s.voltageCorrection)}}},
        {"parameters", parametersJson(s.parameters)},
        {"parameterChanges", changesJson(s.parameterChanges)},
        {"gaps", sidecar_json::gapsJson(s.gaps)},
        {"columns", columnsJson()},
        {"signConvention", kCurrentSignConvention},
        {"chargerStates", codeTextsJson(&chargerStateText)},
        {"chargerErrors", codeTextsJson(&chargerErrorText)},
        {"checkpoint", sidecar_json::checkpointJson(s.checkpoint)},
    };
    if (!s.parametersKnown) {
        document["parametersKnown"] = false;
    }
    if (s.summary) {
        document["summary"] = sidecar_json::summaryJson(*s.summary);
    }
    // Indented by two spaces, with non-ASCII text left unescaped. The replace handler puts U+FFFD
    // in place of invalid UTF-8, for example in a device label; the library's default would throw
    // and no sidecar would be produced.
    return document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

// The indent of -1 puts everything on one line. The object is the same one that sidecarJson stores
// under "summary".
std::string chargeSummaryJson(const ChargeSummary& summary) {
    return sidecar_json::summaryJson(summary).dump(-1, ' ', false, Json::error_handler_t::replace);
}

ChargeSidecar parseSidecar(std::string_view json) {
    try {
        return parseOrThrowProblem(json);
    } catch (const sidecar_json::Problem& problem) {
        throw ChargeLogError("Not a charge log sidecar: " + problem.text);
    }
}

ChargeSidecar readSidecar(const std::filesystem::path& file) {
    // Beside a log in a folder others may write to, a sidecar can be a FIFO
    // or a link to /dev/zero; Brevant never makes one a link.
    const BoundedFileRead read = readBoundedFile(file, kSidecarMaxBytes, LinkRule::Refuse);
    // A missing file carries no reason of its own, so the system's text for ENOENT is used; other
    // failures bring theirs along.
    if (!read.read()) {
        throw ChargeLogError("Cannot read " + file.string() + ": " +
                             (read.status == BoundedFileRead::Status::Missing
                                  ? systemErrorText(ENOENT)
                                  : read.reason));
    }
    try {
        return parseOrThrowProblem(read.bytes);
    } catch (const sidecar_json::Problem& problem) {
        throw ChargeLogError(file.string() + ": not a charge log sidecar: " + problem.text);
    }
}

void writeSidecarAtomically(const std::filesystem::path& file, const ChargeSidecar& sidecar) {
    // The text is complete before the replacement starts, so an exception while building it leaves
    // an existing file as it was.
    replaceFileAtomically(file, sidecarJson(sidecar));
}

} // namespace brevant
