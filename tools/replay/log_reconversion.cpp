#include "log_reconversion.h"

#include "chargelog/charge_log_error.h"
#include "chargelog/sidecar.h"
#include "lod/lod_builder.h"
#include "replay_charge_log.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace brevant::replay {
namespace {

std::int64_t toMilliseconds(double seconds, const std::filesystem::path& csv) {
    return loggedMilliseconds(seconds, csv);
}

std::tm localTimeOf(std::int64_t unixMs) {
    const auto seconds = static_cast<std::time_t>(unixMs / 1000);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    return local;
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

LoggedCharge readLoggedCharge(const std::filesystem::path& csv, std::string_view csvText) {
    try {
        return brevant::readLoggedCharge(csv, csvText);
    } catch (const MissingSidecarError& e) {
        // Without it the port, the gaps and the StartFrame's voltage code
        // would be made up, and the capacity integrated across the gaps.
        throw ChargeLogError(csv.string() +
                             " cannot be converted again without its sidecar: " + e.message());
    }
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
    // The same charge, converted again: its id, machine, cell and note.
    logger.keepIdentityOf(sidecar);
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
                applyParameterChange(live, *next->change);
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
    // Its pyramid from the finished log, as the program makes one for a log
    // that has none: the conversion has no recorder of its own to keep.
    if (paths && result.problems.empty()) {
        try {
            buildLod(paths->csv, readSidecar(paths->sidecar).gaps);
        } catch (const BrevantError& e) {
            result.problems.push_back(e.message());
        }
    }
    return result;
}

} // namespace brevant::replay
