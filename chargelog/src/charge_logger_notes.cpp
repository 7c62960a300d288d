// What the logger notes in a running charge's sidecar besides its rows: the
// parameters changed, the cell and the note, the frames that failed.

#include "charge_logger_state.h"
#include "chargelog/charge_log_error.h"
#include "chargelog/charge_logger.h"

namespace brevant {

// Compares with the values last seen in this charge, so a call records just what changed since the
// one before.
void ChargeLogger::parametersChanged() {
    if (!charge_) {
        return;
    }
    bool changed = false;
    for (const ParameterInfo& info : kChargeParameterTable) {
        const double before = parameterValue(charge_->lastParameters, info);
        const double now = parameterValue(parameters_, info);
        // Bit for bit: a NaN that stays NaN is no change.
        if (std::bit_cast<std::uint64_t>(before) != std::bit_cast<std::uint64_t>(now)) {
            charge_->sidecar.parameterChanges.push_back(
                {testTime(), std::string(info.name), before, now});
            changed = true;
        }
    }
    // The snapshot moves on after the loop, which still needs the old values; the accumulator must
    // learn a new full voltage too.
    if (changed) {
        charge_->lastParameters = parameters_;
        charge_->accumulator.setFullVoltage(parameters_.Vfull);
        writeSidecar();
    }
}

// Checked before anything is stored, so a refused cell leaves the old one in place. It also serves
// later charges, as startCharge copies it.
void ChargeLogger::setCell(std::optional<CellInfo> cell) {
    if (cell) {
        if (const auto problem = cellProblem(*cell)) {
            throw ChargeLogError("The cell's " + *problem);
        }
    }
    cell_ = std::move(cell);
    if (charge_) {
        charge_->sidecar.cell = cell_;
        writeSidecar();
    }
}

void ChargeLogger::setNote(std::string note) {
    if (const auto problem = noteProblem(note)) {
        throw ChargeLogError("The note " + *problem);
    }
    // Held for the next charge, which takes it and leaves it empty for those after.
    if (!charge_) {
        nextNote_ = std::move(note);
        return;
    }
    charge_->sidecar.note = std::move(note);
    writeSidecar();
}

// Changes the running charge's sidecar alone: cell_ stays, so the next charge starts with the
// logger's own cell.
void ChargeLogger::keepIdentityOf(const ChargeSidecar& original) {
    if (!charge_) {
        return;
    }
    ChargeSidecar& sidecar = charge_->sidecar;
    sidecar.chargeId = original.chargeId;
    sidecar.host = original.host;
    sidecar.cell = original.cell;
    sidecar.note = original.note;
    writeSidecar();
}

// Queues no sidecar write, so a run of bad frames does not cost a disk job each.
void ChargeLogger::frameFailed() {
    if (charge_) {
        charge_->accumulator.addFrameError();
    }
}

} // namespace brevant
