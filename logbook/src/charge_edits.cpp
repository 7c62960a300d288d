/*
 * Changes the cell or the note of a charge in its sidecar, then renews the logbook's row from the
 * log. The new value is checked before anything is read or written, so a refused one leaves both
 * sidecar and row as they were.
 */
#include "logbook/charge_edits.h"

#include "chargelog/charge_log_error.h"
#include "chargelog/logged_charge.h"
#include "chargelog/sidecar.h"
#include "logbook/log_indexing.h"

namespace brevant {

namespace {

// The sidecar is written before the charge is read again, so the row stored reflects the change; a
// write that raises leaves the row alone.
template <typename Change>
void editSidecar(Logbook& logbook, const std::filesystem::path& csv, Change&& change) {
    const std::filesystem::path sidecarFile = sidecarPathOf(csv);
    ChargeSidecar sidecar = readSidecar(sidecarFile);
    change(sidecar);
    writeSidecarAtomically(sidecarFile, sidecar);
    logbook.put(readIndexedCharge(csv));
}

} // namespace

// An empty `cell` skips the check and takes the cell off the charge.
void setChargeCell(Logbook& logbook, const std::filesystem::path& csv,
                   const std::optional<CellInfo>& cell) {
    if (cell) {
        if (const auto problem = cellProblem(*cell)) {
            throw ChargeLogError("The cell's " + *problem);
        }
    }
    editSidecar(logbook, csv, [&](ChargeSidecar& sidecar) { sidecar.cell = cell; });
}

void setChargeNote(Logbook& logbook, const std::filesystem::path& csv, const std::string& note) {
    if (const auto problem = noteProblem(note)) {
        throw ChargeLogError("The note " + *problem);
    }
    editSidecar(logbook, csv, [&](ChargeSidecar& sidecar) { sidecar.note = note; });
}

} // namespace brevant
