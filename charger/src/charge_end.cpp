/*
 * Decides how a charge ended and puts it into words. A row or frame is first asked what the
 * charger itself reported; chargeEnd() falls back on why the recording stopped only when there was
 * no report.
 */
#include "charger/charge_end.h"

#include "charger/charger_status.h"

namespace brevant {

// A nonzero error wins over the completed state, so a row with both is an error. A missing state
// never equals the completed one.
std::optional<ChargeEnd> chargerReportedEnd(const ChargeRow& row) {
    if (row.errorCode && *row.errorCode != 0) {
        return ChargeEnd{ChargeEndKind::ChargerError, *row.errorCode};
    }
    if (row.state == kChargeCompletedState) {
        return ChargeEnd{ChargeEndKind::Completed, 0};
    }
    return std::nullopt;
}

std::optional<ChargeEnd> chargerReportedEnd(const DecodedStatusFrame& frame) {
    // A digit that fails to decode leaves an empty cell, so without this check a completed state
    // with a bad error digit would pass as a completion.
    if (frame.errors().state || frame.errors().errorCode) {
        return std::nullopt;
    }
    return chargerReportedEnd(frame.row());
}

// A later report replaces an earlier one, and rows without a report leave it standing.
std::optional<ChargeEnd> chargerReportedEnd(std::span<const ChargeRow> rows) {
    std::optional<ChargeEnd> latest;
    for (const ChargeRow& row : rows) {
        if (auto reported = chargerReportedEnd(row)) {
            latest = reported;
        }
    }
    return latest;
}

ChargeEnd chargeEnd(const std::optional<ChargeEnd>& reported, ChargeStop otherwise) {
    if (reported) {
        return *reported;
    }
    switch (otherwise) {
    case ChargeStop::NewCharge:
        return {ChargeEndKind::NewCharge, 0};
    case ChargeStop::ProgramExit:
        return {ChargeEndKind::ProgramExit, 0};
    case ChargeStop::Interrupted:
        break;
    }
    return {ChargeEndKind::Interrupted, 0};
}

std::string chargeEndText(const ChargeEnd& end) {
    switch (end.kind) {
    case ChargeEndKind::Completed:
        return "completed";
    case ChargeEndKind::ChargerError: {
        // A code without a text (a newer firmware's) would otherwise read
        // "error 9 9".
        const std::string code = std::to_string(end.errorCode);
        const std::string text = chargerErrorText(end.errorCode);
        return text == code ? "error " + code : "error " + code + " " + text;
    }
    case ChargeEndKind::NewCharge:
        return "new charge";
    case ChargeEndKind::ProgramExit:
        return "program exit";
    case ChargeEndKind::Interrupted:
        break;
    }
    return "interrupted";
}

} // namespace brevant
