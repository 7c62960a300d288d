#pragma once
// Why a charge ended, as its summary tells it.
//
// The charger's own word outranks the reason the monitor stopped listening:
// a charge that completed and was left running until the program closed
// ended by completing. Among the charger's reports the latest wins: an error
// the firmware recovered from before completing does not spoil "completed",
// and a Full Timeout Error after "Charge completed" is how that charge ended.
// Within one frame an error code other than 0 outranks state 3. Only when the
// charger said neither does the caller's reason apply: the next StartFrame
// (new charge), the program's exit, or a log found unfinished (interrupted).

#include "charger/charge_row.h"
#include "charger/decoded_status_frame.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace brevant {

enum class ChargeEndKind { Completed, ChargerError, NewCharge, ProgramExit, Interrupted };

struct ChargeEnd {
    ChargeEndKind kind = ChargeEndKind::Interrupted;
    std::int32_t errorCode = 0; // the charger's, for ChargerError
    bool operator==(const ChargeEnd&) const = default;
};

// The reasons the charger does not give.
enum class ChargeStop { NewCharge, ProgramExit, Interrupted };

// The state the charger reports once the battery is full.
inline constexpr std::int32_t kChargeCompletedState = 3;

// What one row says of the end: an error code other than 0 is a
// ChargerError, else state 3 is Completed; anything else (state 4 "Error"
// without an error code that names it included) says nothing.
std::optional<ChargeEnd> chargerReportedEnd(const ChargeRow& row);

// What a StatusFrame says of the end as it is cut, before anything else
// reads it: nothing when its state or error field fails (the recorder
// reports that frame), else what its row says.
std::optional<ChargeEnd> chargerReportedEnd(const DecodedStatusFrame& frame);

// The latest report among the rows, in the order they came.
std::optional<ChargeEnd> chargerReportedEnd(std::span<const ChargeRow> rows);

// The charger's report when there is one, else the caller's reason.
ChargeEnd chargeEnd(const std::optional<ChargeEnd>& reported, ChargeStop otherwise);

// "completed", "error <code> <text>" (e.g. "error 3 Activation Timeout
// Error"; "error 9" for a code without a text), "new charge", "program exit",
// "interrupted".
std::string chargeEndText(const ChargeEnd& end);

} // namespace brevant
