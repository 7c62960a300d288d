#pragma once
// Changing what the user tells of a charge (its cell, its note) in the
// sidecar beside its log: the sidecar is the truth the logbook is rebuilt
// from, so it is changed first, whole, and the logbook's row after it.
//
// A log that a running program still writes is refused: that program keeps
// the sidecar in memory and writes it again until the charge ends, which
// would undo the change. It holds the CSV's lock (flock) meanwhile; the edit
// takes the same lock, so that neither it nor a finisher of an interrupted
// log writes the sidecar beside the other.

#include "chargelog/sidecar.h"
#include "common/errors.h"

#include <filesystem>
#include <functional>

namespace brevant::logtool {

// The change leaves a cell or a note that no sidecar may hold; nothing was
// written. The text is cellProblem's or noteProblem's, naming the field.
class SidecarEditRefused : public BrevantError {
    using BrevantError::BrevantError;
};

// Reads the sidecar of the log at `csv`, applies `change` and writes it
// atomically; returns it as written. Raises SidecarEditRefused as above, and
// ChargeLogError when `csv` is no regular file (a link included), when a
// program still writes it, or when the sidecar cannot be read or written
// (readSidecar's and writeSidecarAtomically's texts).
ChargeSidecar editSidecar(const std::filesystem::path& csv,
                          const std::function<void(ChargeSidecar&)>& change);

} // namespace brevant::logtool
