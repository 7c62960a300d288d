#include "log_reconversion.h"

#include "chargelog/charge_log_error.h"
#include "chargelog/log_reader.h"
#include "chargelog/sidecar.h"
#include "replay_charge_log.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace brevant::replay {
namespace {

constexpr std::string_view kLogSuffix = ".bdf.csv";

std::int64_t toMilliseconds(double seconds, const std::filesystem::path& csv) {
    const double ms = seconds * 1000.0;
    // Beyond 2^50 ms the log keeps no whole milliseconds (see csv_format.h).
    if (!(std::abs(ms) < 0x1p50)) {
        throw ChargeLogError(csv.string() + ": a recorded time of " + std::to_string(seconds) +
                             " s is out of range");
    }
    return std::llround(ms);
}

// "<YYYY-MM-DD>T<HH-MM-SS>_" at the start of the log's name: the local start
// of the charge exactly as the program named it.
std::optional<std::tm> startInName(const std::filesystem::path& csv) {
    static constexpr std::string_view kPattern = "0000-00-00T00-00-00_";
    const std::string name = csv.filename().string();
    if (name.size() < kPattern.size()) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < kPattern.size(); ++i) {
        const bool digit = name[i] >= '0' && name[i] <= '9';
        if (kPattern[i] == '0' ? !digit : name[i] != kPattern[i]) {
            return std::nullopt;
        }
    }
    auto number = [&](std::size_t at, std::size_t digits) {
        return std::stoi(name.substr(at, digits));
    };
    std::tm start{};
    start.tm_year = number(0, 4) - 1900;
    start.tm_mon = number(5, 2) - 1;
    start.tm_mday = number(8, 2);
    start.tm_hour = number(11, 2);
    start.tm_min = number(14, 2);
    start.tm_sec = number(17, 2);
    start.tm_isdst = -1;
    if (start.tm_mon < 0 || start.tm_mon > 11 || start.tm_mday < 1 || start.tm_mday > 31 ||
        start.tm_hour > 23 || start.tm_min > 59 || start.tm_sec > 60) {
        return std::nullopt;
    }
    return start;
}

std::tm localTimeOf(std::int64_t unixMs) {
    const auto seconds = static_cast<std::time_t>(unixMs / 1000);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    return local;
}

// A StartFrame for the logger with the recorded voltage code, the one field
// of it that a charge's log depends on; a code that was not recorded (its
// field did not decode) becomes a field that does not decode either.
std::string startFrameWith(const std::optional<std::int32_t>& voltageCode,
                           const std::filesystem::path& sidecar) {
    if (!voltageCode) {
        return "I----\r";
    }
    if (*voltageCode < -32768 || *voltageCode > 32767) {
        throw ChargeLogError(sidecar.string() + ": the start voltage code " +
                             std::to_string(*voltageCode) + " is no 16-bit code");
    }
    char frame[16];
    std::snprintf(frame, sizeof frame, "I%04X\r", static_cast<unsigned>(*voltageCode) & 0xFFFFu);
    return frame;
}

void setParameter(ChargeParameters& parameters, const ParameterChange& change) {
    const ParameterInfo* info = findParameter(change.name);
    if (info == nullptr) {
        return; // the sidecar's reader lets no unknown name through
    }
    if (info->kind == ParameterKind::Int32) {
        parameters.*info->intField = static_cast<std::int32_t>(change.newValue);
    } else {
        parameters.*info->floatField = change.newValue;
    }
}

// How the new log's charge ends when its charger said neither "completed"
// nor an error: as the old one did. A charge the program's exit ended never
// keeps a gap of its own line closing open at the end, so such a gap means
// the next StartFrame ended it.
ChargeStop stopOf(const ChargeSidecar& sidecar, const ChargeGap* openAtEnd) {
    if (!sidecar.summary) {
        return ChargeStop::Interrupted; // the program never finished the log
    }
    switch (sidecar.summary->end.kind) {
    case ChargeEndKind::NewCharge:
        return ChargeStop::NewCharge;
    case ChargeEndKind::Interrupted:
        return ChargeStop::Interrupted;
    case ChargeEndKind::ProgramExit:
        return ChargeStop::ProgramExit;
    case ChargeEndKind::Completed:
    case ChargeEndKind::ChargerError:
        break;
    }
    return openAtEnd != nullptr && openAtEnd->reason == kLineClosedGap ? ChargeStop::NewCharge
                                                                       : ChargeStop::ProgramExit;
}

// A gap's start or a parameter change, at its test time.
struct Event {
    double testTime;
    const ChargeGap* gap;
    const ParameterChange* change;
};

} // namespace

std::filesystem::path sidecarPathOf(const std::filesystem::path& csv) {
    std::string name = csv.filename().string();
    if (name.ends_with(kLogSuffix)) {
        name.resize(name.size() - kLogSuffix.size());
        return csv.parent_path() / (name + ".json");
    }
    return std::filesystem::path(csv).replace_extension(".json");
}

LoggedCharge readLoggedCharge(const std::filesystem::path& csv, std::string_view csvText) {
    LoggedCharge charge;
    charge.csv = csv;
    charge.rows = readChargeLogText(csvText, csv.string()).rows;
    const std::filesystem::path sidecarPath = sidecarPathOf(csv);
    try {
        charge.sidecar = readSidecar(sidecarPath);
    } catch (const ChargeLogError& e) {
        // Without it the port, the gaps and the StartFrame's voltage code
        // would be made up, and the capacity integrated across the gaps.
        throw ChargeLogError(csv.string() +
                             " cannot be converted again without its sidecar: " + e.message());
    }
    startFrameWith(charge.sidecar.startVoltageCode, sidecarPath);

    // Every recorded time is checked here, so that the conversion cannot
    // stop half-way with a log half written.
    for (const ChargeRow& row : charge.rows) {
        toMilliseconds(row.testTime, csv);
        toMilliseconds(row.unixTime, csv);
    }
    for (const ChargeGap& gap : charge.sidecar.gaps) {
        toMilliseconds(gap.start, sidecarPath);
        toMilliseconds(gap.end, sidecarPath);
    }
    for (const ParameterChange& change : charge.sidecar.parameterChanges) {
        toMilliseconds(change.testTime, sidecarPath);
    }

    charge.startInName = startInName(csv);
    if (!charge.rows.empty()) {
        charge.startUnixMs = toMilliseconds(charge.rows[0].unixTime, csv) -
                             toMilliseconds(charge.rows[0].testTime, csv);
    } else if (!charge.startInName) {
        throw ChargeLogError(csv.string() +
                             ": neither its name nor a row tells when the charge started");
    }
    return charge;
}

ReconvertedLog reconvertCharge(const LoggedCharge& charge,
                               const std::optional<ChargeParameters>& parameters,
                               const std::filesystem::path& folder) {
    const ChargeSidecar& sidecar = charge.sidecar;
    const std::filesystem::path& csv = charge.csv;
    std::vector<Event> events;
    for (const ChargeGap& gap : sidecar.gaps) {
        events.push_back({gap.start, &gap, nullptr});
    }
    if (!parameters) {
        for (const ParameterChange& change : sidecar.parameterChanges) {
            events.push_back({change.testTime, nullptr, &change});
        }
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const Event& a, const Event& b) { return a.testTime < b.testTime; });

    ChargeParameters live = parameters.value_or(sidecar.parameters);
    ReplayChargeLog log(folder, live, [named = charge.startInName](std::int64_t unixMs) {
        return named ? *named : localTimeOf(unixMs);
    });
    ChargeLogger& logger = log.logger();
    logger.setPort(sidecar.portLabel, sidecar.devicePath);
    std::int64_t unixMs = charge.startUnixMs;
    log.setTime(0, unixMs);
    const std::string startFrame = startFrameWith(sidecar.startVoltageCode, csv);
    logger.onStartFrame(
        std::span(reinterpret_cast<const std::uint8_t*>(startFrame.data()), startFrame.size()));
    const std::optional<ChargeLogPaths> paths = logger.currentLog();

    auto next = events.begin();
    const ChargeGap* openGap = nullptr;
    auto takeEventsBefore = [&](std::optional<double> rowTime) {
        for (; next != events.end() && (!rowTime || next->testTime < *rowTime); ++next) {
            log.setTime(toMilliseconds(next->testTime, csv), unixMs);
            if (next->gap != nullptr) {
                logger.lineWentAway(next->gap->reason);
                openGap = next->gap;
            } else {
                setParameter(live, *next->change);
                logger.parametersChanged();
            }
        }
    };
    std::string frame;
    for (const ChargeRow& row : charge.rows) {
        takeEventsBefore(row.testTime);
        openGap = nullptr; // this row ends it
        unixMs = toMilliseconds(row.unixTime, csv);
        log.setTime(toMilliseconds(row.testTime, csv), unixMs);
        // The LF the row's text was taken after: a frame whose text itself
        // begins with an LF keeps it.
        frame = "\n" + row.frame;
        logger.onStatusFrame(
            std::span(reinterpret_cast<const std::uint8_t*>(frame.data()), frame.size()));
    }
    takeEventsBefore(std::nullopt);
    if (openGap != nullptr) {
        log.setTime(toMilliseconds(openGap->end, csv), unixMs);
    }

    ReconvertedLog result;
    result.problems = log.finish(stopOf(sidecar, openGap));
    if (paths) {
        result.csv = paths->csv;
    }
    return result;
}

} // namespace brevant::replay
