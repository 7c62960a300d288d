#pragma once
// What a user changes of a charge after it ran: its cell and its note. The
// sidecar is the truth and is written first (atomically); then the charge's
// row in the logbook, so that an index that fails to take it is mended by
// the next reconcile, never the reverse.
//
// Not for the running charge of a program: its logger writes the sidecar
// again and would undo the change. That goes through the logger's setCell
// and setNote.

#include "chargelog/charge_identity.h"
#include "logbook/logbook.h"

#include <filesystem>
#include <optional>
#include <string>

namespace brevant {

// Raises ChargeLogError "The cell's <problem>" (cellProblem) or the
// sidecar's read or write error, changing nothing; LogbookError when only
// the row could not be written (the sidecar holds the change).
void setChargeCell(Logbook& logbook, const std::filesystem::path& csv,
                   const std::optional<CellInfo>& cell);

// The same for the note: "The note <problem>" (noteProblem).
void setChargeNote(Logbook& logbook, const std::filesystem::path& csv, const std::string& note);

} // namespace brevant
