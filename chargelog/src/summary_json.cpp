/*
 * Converts the checkpoint, the summary and the gaps of a charge to JSON and back, with one writer
 * and one reader for each nested structure. The two of a pair share their keys, so they must be
 * changed together. Readers take required values by subscript and later additions through
 * optional, which lets files of older programs load with those parts empty. A checkpoint holds
 * running totals in ampere-seconds and watt-seconds, a summary holds figures in ampere-hours and
 * watt-hours; neither is converted here. Values are stored and restored as they are, without
 * checking one against another.
 */
#include "summary_json.h"

#include <array>
#include <string_view>
#include <utility>

namespace brevant::sidecar_json {
namespace {

// The ways a charge ends, by the names the sidecar gives them.
constexpr std::array<std::pair<ChargeEndKind, std::string_view>, 5> kEndKinds = {{
    {ChargeEndKind::Completed, "completed"},
    {ChargeEndKind::ChargerError, "chargerError"},
    {ChargeEndKind::NewCharge, "newCharge"},
    {ChargeEndKind::ProgramExit, "programExit"},
    {ChargeEndKind::Interrupted, "interrupted"},
}};

// A kind that is not in the table is written as "interrupted" and would come back as Interrupted.
// A new kind therefore needs a row in kEndKinds, and the array's size raised with it.
std::string_view endKindName(ChargeEndKind kind) {
    for (const auto& [k, name] : kEndKinds) {
        if (k == kind) {
            return name;
        }
    }
    return "interrupted";
}

// Stricter than endKindName: a name outside the table, or one in different case, is an error and
// not a fallback.
ChargeEndKind readEndKind(const JsonField& field) {
    const std::string name = field.text();
    for (const auto& [kind, known] : kEndKinds) {
        if (known == name) {
            return kind;
        }
    }
    // No return follows, so fail must leave by throwing.
    field.fail("\"" + name + "\" is not a way a charge ends");
}

Json samplesJson(const std::vector<ResistanceSample>& samples) {
    Json list = Json::array();
    for (const ResistanceSample& s : samples) {
        list.push_back({{"time", number(s.time)},
                        {"current", number(s.current)},
                        {"voltage", number(s.voltage)}});
    }
    return list;
}

// The braces fill the sample by position: time, current, voltage. Reordering the members of
// ResistanceSample would swap values of the same type without a compile error. The other readers
// that build their result in braces depend on member order in the same way.
std::vector<ResistanceSample> readSamples(const JsonField& field) {
    std::vector<ResistanceSample> samples;
    for (const JsonField& item : field.items()) {
        samples.push_back(
            {item["time"].number(), item["current"].number(), item["voltage"].number()});
    }
    return samples;
}

// Writes null when there is no estimate, so that the key is still present; readEstimate then
// returns an empty optional.
Json estimateJson(const std::optional<InternalResistanceEstimate>& estimate) {
    if (!estimate) {
        return nullptr;
    }
    return {{"resistance", number(estimate->resistance)},
            {"stepTime", number(estimate->stepTime)},
            {"currentBefore", number(estimate->currentBefore)},
            {"currentAfter", number(estimate->currentAfter)},
            {"voltageBefore", number(estimate->voltageBefore)},
            {"voltageAfter", number(estimate->voltageAfter)},
            {"framesBefore", estimate->framesBefore},
            {"framesAfter", estimate->framesAfter}};
}

// Takes the optional field itself, so callers can pass on the result of optional() unchecked. Once
// the object is there, all eight values are required: a partly filled estimate is an error, not an
// empty one.
std::optional<InternalResistanceEstimate> readEstimate(const std::optional<JsonField>& field) {
    if (!field) {
        return std::nullopt;
    }
    const JsonField& f = *field;
    InternalResistanceEstimate e;
    e.resistance = f["resistance"].number();
    e.stepTime = f["stepTime"].number();
    e.currentBefore = f["currentBefore"].number();
    e.currentAfter = f["currentAfter"].number();
    e.voltageBefore = f["voltageBefore"].number();
    e.voltageAfter = f["voltageAfter"].number();
    e.framesBefore = f["framesBefore"].int32();
    e.framesAfter = f["framesAfter"].int32();
    return e;
}

// Stores the samples on both sides of the step as well as the estimate, so that a charge taken up
// again from a checkpoint has the material and not just the result.
Json resistanceJson(const ResistanceCheckpoint& r) {
    return {{"before", samplesJson(r.before)},
            {"stepTime", optionalNumber(r.stepTime)},
            {"after", samplesJson(r.after)},
            {"estimate", estimateJson(r.estimate)}};
}

// The two sample lists must be present even when empty, while the step time and the estimate may
// be missing or null.
ResistanceCheckpoint readResistance(const JsonField& f) {
    ResistanceCheckpoint r;
    r.before = readSamples(f["before"]);
    r.stepTime = f.optionalNumber("stepTime");
    r.after = readSamples(f["after"]);
    r.estimate = readEstimate(f.optional("estimate"));
    return r;
}

// Charge per state in ampere-seconds, as a checkpoint accumulates it. The similar list in a
// summary is written by stateSummariesJson under the key "capacityAh"; 7200 here would correspond
// to 2 there.
Json stateTotalsJson(const std::vector<ChargeStateTotal>& totals) {
    Json states = Json::array();
    for (const ChargeStateTotal& s : totals) {
        states.push_back(
            {{"state", s.state}, {"seconds", number(s.seconds)}, {"chargeAs", number(s.chargeAs)}});
    }
    return states;
}

// The order of the list is kept, and a state that appears twice gives two entries; nothing is
// merged.
std::vector<ChargeStateTotal> readStateTotals(const JsonField& field) {
    std::vector<ChargeStateTotal> totals;
    for (const JsonField& item : field.items()) {
        totals.push_back(
            {item["state"].int32(), item["seconds"].number(), item["chargeAs"].number()});
    }
    return totals;
}

// The counterpart of stateTotalsJson for finished figures. The keys differ in the charge value, so
// a list written by one cannot be read by the reader of the other.
Json stateSummariesJson(const std::vector<ChargeStateSummary>& summaries) {
    Json states = Json::array();
    for (const ChargeStateSummary& state : summaries) {
        states.push_back({{"state", state.state},
                          {"seconds", number(state.seconds)},
                          {"capacityAh", number(state.capacityAh)}});
    }
    return states;
}

std::vector<ChargeStateSummary> readStateSummaries(const JsonField& field) {
    std::vector<ChargeStateSummary> states;
    for (const JsonField& item : field.items()) {
        states.push_back(
            {item["state"].int32(), item["seconds"].number(), item["capacityAh"].number()});
    }
    return states;
}

// The text is for whoever reads the file; the kind and the code are what is
// read back.
Json endJson(const ChargeEnd& end) {
    return {{"kind", endKindName(end.kind)},
            {"errorCode", end.errorCode},
            {"text", chargeEndText(end)}};
}

// The error code is required whatever the kind, since endJson writes it for a completed charge
// too.
ChargeEnd readEnd(const JsonField& field) {
    return {readEndKind(field["kind"]), field["errorCode"].int32()};
}

// The finished form of the point, with the time and capacity of both phases in one object. A
// checkpoint stores the running form instead, through constantVoltageJson, where the phase totals
// lie beside the point.
Json pointJson(const std::optional<ConstantVoltagePoint>& point) {
    if (!point) {
        return nullptr;
    }
    return {{"testTime", number(point->testTime)},
            {"voltage", number(point->voltage)},
            {"capacityAh", number(point->capacityAh)},
            {"constantCurrentSeconds", number(point->constantCurrentSeconds)},
            {"constantCurrentCapacityAh", number(point->constantCurrentCapacityAh)},
            {"constantVoltageSeconds", number(point->constantVoltageSeconds)},
            {"constantVoltageCapacityAh", number(point->constantVoltageCapacityAh)}};
}

// Missing in the summaries of older programs.
std::optional<ConstantVoltagePoint> readPoint(const std::optional<JsonField>& field) {
    if (!field) {
        return std::nullopt;
    }
    const JsonField& f = *field;
    // Braces evaluate from left to right, so when several values are bad the first one in this
    // order is reported.
    return ConstantVoltagePoint{f["testTime"].number(),
                                f["voltage"].number(),
                                f["capacityAh"].number(),
                                f["constantCurrentSeconds"].number(),
                                f["constantCurrentCapacityAh"].number(),
                                f["constantVoltageSeconds"].number(),
                                f["constantVoltageCapacityAh"].number()};
}

// The phase totals are written even when no point has been found; only "point" itself is null
// then.
Json constantVoltageJson(const ConstantVoltageCheckpoint& c) {
    Json point = nullptr;
    if (c.point) {
        // Charge at the point in ampere-seconds, unlike the "capacityAh" of pointJson.
        point = {{"testTime", number(c.point->testTime)},
                 {"voltage", number(c.point->voltage)},
                 {"chargeAs", number(c.point->chargeAs)}};
    }
    return {{"fullVoltage", optionalNumber(c.fullVoltage)},
            {"constantCurrentSeconds", number(c.constantCurrentSeconds)},
            {"constantCurrentChargeAs", number(c.constantCurrentChargeAs)},
            {"point", std::move(point)},
            {"constantVoltageSeconds", number(c.constantVoltageSeconds)},
            {"constantVoltageChargeAs", number(c.constantVoltageChargeAs)},
            {"rapidLeft", c.rapidLeft}};
}

// Missing in the checkpoints of older programs: no Vfull, so no point is
// looked for.
ConstantVoltageCheckpoint readConstantVoltage(const std::optional<JsonField>& field) {
    // The default-made checkpoint is the result when the field is missing. When it is there, only
    // fullVoltage and point may be absent; the totals and rapidLeft are required.
    ConstantVoltageCheckpoint c;
    if (!field) {
        return c;
    }
    const JsonField& f = *field;
    c.fullVoltage = f.optionalNumber("fullVoltage");
    c.constantCurrentSeconds = f["constantCurrentSeconds"].number();
    c.constantCurrentChargeAs = f["constantCurrentChargeAs"].number();
    if (const auto point = f.optional("point")) {
        c.point = ConstantVoltageCheckpoint::Point{(*point)["testTime"].number(),
                                                   (*point)["voltage"].number(),
                                                   (*point)["chargeAs"].number()};
    }
    c.constantVoltageSeconds = f["constantVoltageSeconds"].number();
    c.constantVoltageChargeAs = f["constantVoltageChargeAs"].number();
    c.rapidLeft = f["rapidLeft"].boolean();
    return c;
}

// Missing or null where an older program did not count them.
std::optional<std::int64_t> readFrameErrors(const JsonField& f) {
    // Keeps "not counted" apart from "none": a stored 0 comes back as 0, a missing or null value
    // as an empty optional. It takes the parent object and looks up the key itself, so it serves
    // checkpoint, summary and both completion records.
    const auto field = f.optional("frameErrors");
    return field ? std::optional(field->count()) : std::nullopt;
}

// A separate set of totals beside the running ones of the checkpoint, with its own states, frame
// errors and constant voltage part. Null means that the checkpoint holds no completion.
Json totalsAtCompletionJson(const std::optional<ChargeTotalsAtCompletion>& totals) {
    if (!totals) {
        return nullptr;
    }
    return {{"errorCode", totals->errorCode},
            {"seconds", number(totals->seconds)},
            {"chargeAs", number(totals->chargeAs)},
            {"energyWs", number(totals->energyWs)},
            {"states", stateTotalsJson(totals->states)},
            {"frameErrors", optionalInteger(totals->frameErrors)},
            {"constantVoltage", constantVoltageJson(totals->constantVoltage)}};
}

// Missing in the checkpoints of older programs.
std::optional<ChargeTotalsAtCompletion>
readTotalsAtCompletion(const std::optional<JsonField>& field) {
    if (!field) {
        return std::nullopt;
    }
    const JsonField& f = *field;
    // The nested parts follow their own rules for missing values: states must be there, while
    // frame errors and constant voltage may be absent inside a record that is otherwise complete.
    return ChargeTotalsAtCompletion{f["errorCode"].int32(),
                                    f["seconds"].number(),
                                    f["chargeAs"].number(),
                                    f["energyWs"].number(),
                                    readStateTotals(f["states"]),
                                    readFrameErrors(f),
                                    readConstantVoltage(f.optional("constantVoltage"))};
}

// The summary's counterpart of totalsAtCompletionJson: it stores a whole end with its text instead
// of a bare error code, and hours instead of seconds in capacity and energy.
Json figuresAtCompletionJson(const std::optional<ChargeFiguresAtCompletion>& figures) {
    if (!figures) {
        return nullptr;
    }
    return {{"end", endJson(figures->end)},
            {"durationSeconds", number(figures->durationSeconds)},
            {"capacityAh", number(figures->capacityAh)},
            {"capacityMah", number(figures->capacityMah)},
            {"energyWh", number(figures->energyWh)},
            {"states", stateSummariesJson(figures->states)},
            {"frameErrors", optionalInteger(figures->frameErrors)},
            {"constantVoltage", pointJson(figures->constantVoltage)}};
}

// Missing in the summaries of older programs.
std::optional<ChargeFiguresAtCompletion>
readFiguresAtCompletion(const std::optional<JsonField>& field) {
    if (!field) {
        return std::nullopt;
    }
    const JsonField& f = *field;
    // Capacity is read twice, in Ah and in mAh, and the two are not compared: 1.5 beside 1500 is
    // what a consistent file holds, but any other pair is taken as it stands.
    return ChargeFiguresAtCompletion{
        readEnd(f["end"]),        f["durationSeconds"].number(),
        f["capacityAh"].number(), f["capacityMah"].number(),
        f["energyWh"].number(),   readStateSummaries(f["states"]),
        readFrameErrors(f),       readPoint(f.optional("constantVoltage"))};
}

} // namespace

// Used for the sidecar's own list, the checkpoint and the summary, so a change to these keys
// alters all three places in the file.
Json gapsJson(const std::vector<ChargeGap>& gaps) {
    Json list = Json::array();
    for (const ChargeGap& gap : gaps) {
        list.push_back(
            {{"start", number(gap.start)}, {"end", number(gap.end)}, {"reason", gap.reason}});
    }
    return list;
}

// An empty list gives an empty vector, but the list itself must be present. Each gap needs its
// reason, even if the text is empty.
std::vector<ChargeGap> readGaps(const JsonField& field) {
    std::vector<ChargeGap> gaps;
    for (const JsonField& item : field.items()) {
        gaps.push_back({item["start"].number(), item["end"].number(), item["reason"].text()});
    }
    return gaps;
}

// Every key is written each time, with null for an empty optional. A key added here should be read
// through optional: the format version is compared for equality only, so a required new key would
// make existing sidecars unreadable.
Json checkpointJson(const ChargeCheckpoint& c) {
    return {{"rows", c.rows},
            {"stepCount", c.stepCount},
            {"state", optionalInteger(c.state)},
            {"lastTime", number(c.lastTime)},
            {"lastCurrent", optionalNumber(c.lastCurrent)},
            {"lastVoltage", optionalNumber(c.lastVoltage)},
            {"gapSinceLastRow", c.gapSinceLastRow},
            {"chargeAs", number(c.chargeAs)},
            {"energyWs", number(c.energyWs)},
            {"states", stateTotalsJson(c.states)},
            {"firstVoltage", optionalNumber(c.firstVoltage)},
            {"endVoltage", optionalNumber(c.endVoltage)},
            {"maxCurrent", optionalNumber(c.maxCurrent)},
            {"maxVoltage", optionalNumber(c.maxVoltage)},
            {"minThermistorVoltage", optionalNumber(c.minThermistorVoltage)},
            {"maxThermistorVoltage", optionalNumber(c.maxThermistorVoltage)},
            {"gaps", gapsJson(c.gaps)},
            {"reportedErrorCode", optionalInteger(c.reportedErrorCode)},
            {"resistance", resistanceJson(c.resistance)},
            {"atCompletion", totalsAtCompletionJson(c.atCompletion)},
            {"constantVoltage", constantVoltageJson(c.constantVoltage)},
            {"frameErrors", optionalInteger(c.frameErrors)}};
}

// The first bad or missing required value ends the reading with an exception, so a caller gets
// either a whole checkpoint or none.
ChargeCheckpoint readCheckpoint(const JsonField& f) {
    ChargeCheckpoint c;
    c.rows = f["rows"].count();
    c.stepCount = f["stepCount"].count();
    // No state, as opposed to state 0, is a valid value here; the same holds for the last current
    // and voltage and for the extremes below.
    c.state = f.optionalInt32("state");
    c.lastTime = f["lastTime"].number();
    c.lastCurrent = f.optionalNumber("lastCurrent");
    c.lastVoltage = f.optionalNumber("lastVoltage");
    c.gapSinceLastRow = f["gapSinceLastRow"].boolean();
    c.chargeAs = f["chargeAs"].number();
    c.energyWs = f["energyWs"].number();
    c.states = readStateTotals(f["states"]);
    c.firstVoltage = f.optionalNumber("firstVoltage");
    c.endVoltage = f.optionalNumber("endVoltage");
    c.maxCurrent = f.optionalNumber("maxCurrent");
    c.maxVoltage = f.optionalNumber("maxVoltage");
    c.minThermistorVoltage = f.optionalNumber("minThermistorVoltage");
    c.maxThermistorVoltage = f.optionalNumber("maxThermistorVoltage");
    // These are the checkpoint's own gaps. The sidecar's top-level list is read separately, and
    // the two are not compared.
    c.gaps = readGaps(f["gaps"]);
    c.reportedErrorCode = f.optionalInt32("reportedErrorCode");
    c.resistance = readResistance(f["resistance"]);
    // The last three parts go through optional, so a checkpoint without them still loads, with no
    // completion, a default constant voltage part and uncounted frame errors.
    c.atCompletion = readTotalsAtCompletion(f.optional("atCompletion"));
    c.constantVoltage = readConstantVoltage(f.optional("constantVoltage"));
    c.frameErrors = readFrameErrors(f);
    return c;
}

// Serves both the sidecar and the one-line form of chargeSummaryJson, so a changed key shows in
// both. The step count is called "steps" here and "stepCount" in a checkpoint; the two readers are
// not interchangeable.
Json summaryJson(const ChargeSummary& s) {
    return {{"rows", s.rows},
            {"steps", s.steps},
            {"durationSeconds", number(s.durationSeconds)},
            {"capacityAh", number(s.capacityAh)},
            {"capacityMah", number(s.capacityMah)},
            {"energyWh", number(s.energyWh)},
            {"startVoltage", optionalNumber(s.startVoltage)},
            {"endVoltage", optionalNumber(s.endVoltage)},
            {"states", stateSummariesJson(s.states)},
            {"maxCurrent", optionalNumber(s.maxCurrent)},
            {"maxVoltage", optionalNumber(s.maxVoltage)},
            {"minThermistorVoltage", optionalNumber(s.minThermistorVoltage)},
            {"maxThermistorVoltage", optionalNumber(s.maxThermistorVoltage)},
            {"gaps", gapsJson(s.gaps)},
            {"end", endJson(s.end)},
            {"internalResistance", estimateJson(s.internalResistance)},
            {"constantVoltage", pointJson(s.constantVoltage)},
            {"frameErrors", optionalInteger(s.frameErrors)},
            {"atCompletion", figuresAtCompletionJson(s.atCompletion)},
            {"final", s.isFinal}};
}

// Plain totals, the state and gap lists and the end are required. The voltages, the extremes and
// the parts read through optional may be missing or null and then stay empty.
ChargeSummary readSummary(const JsonField& f) {
    ChargeSummary s;
    s.rows = f["rows"].count();
    s.steps = f["steps"].count();
    s.durationSeconds = f["durationSeconds"].number();
    s.capacityAh = f["capacityAh"].number();
    s.capacityMah = f["capacityMah"].number();
    s.energyWh = f["energyWh"].number();
    s.startVoltage = f.optionalNumber("startVoltage");
    s.endVoltage = f.optionalNumber("endVoltage");
    s.states = readStateSummaries(f["states"]);
    s.maxCurrent = f.optionalNumber("maxCurrent");
    s.maxVoltage = f.optionalNumber("maxVoltage");
    s.minThermistorVoltage = f.optionalNumber("minThermistorVoltage");
    s.maxThermistorVoltage = f.optionalNumber("maxThermistorVoltage");
    s.gaps = readGaps(f["gaps"]);
    s.end = readEnd(f["end"]);
    s.internalResistance = readEstimate(f.optional("internalResistance"));
    s.constantVoltage = readPoint(f.optional("constantVoltage"));
    s.frameErrors = readFrameErrors(f);
    // Holds the figures as they stood at completion, beside those of the whole recording above;
    // empty when the file has none.
    s.atCompletion = readFiguresAtCompletion(f.optional("atCompletion"));
    // An older program wrote only the summary at the charge's end.
    if (const auto isFinal = f.optional("final")) {
        // Without the key the struct's default stands, so that default has to mean final for the
        // older summaries to be taken correctly.
        s.isFinal = isFinal->boolean();
    }
    return s;
}

} // namespace brevant::sidecar_json
