#pragma once
// The JSON sidecar beside a charge log's CSV: what the rows alone do not
// tell. Who wrote the log, on which port; the StartFrame's voltage code and
// the correction made from it; the sixteen parameters in force at the start
// and every change during the charge; the gaps; the accumulator's last
// checkpoint, from which the summary of a log cut short is finished; and,
// once the charge is over, its summary.
//
// A charge the charger reports completed (or failed) is summed up then, while
// its log goes on: the summary is written with "final" false, and again,
// final, at the charge's real end. Both keep the figures at completion apart
// from the charge's own, which top-up charges go on adding to. An older
// program wrote neither: its summary reads as final, without those figures.
//
// Who the charge is: an id made at its start, the machine, the cell on the
// charger and the user's note. These came later than the format version's
// first layout and are optional, so the version stayed: a file without them
// reads as a charge with no id, no cell and no note, and an older program
// that reads a newer file passes them over.
//
// The file also describes the CSV for other readers: its columns with their
// units, the sign of the current, and the texts of the charger's state and
// error codes 0 to 15. Those follow from the format version and are not read
// back.
//
// Numbers read back exactly. An infinite or NaN one (a parameter can hold
// one) is written as the text "INF", "-INF" or "NAN". A text that is no
// UTF-8 (a device path can be any bytes) is written with U+FFFD in place of
// each bad byte.

#include "chargelog/charge_identity.h"
#include "charger/charge_checkpoint.h"
#include "charger/charge_parameters.h"
#include "charger/charge_row.h"
#include "charger/charge_summary.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevant {

// The one version of the sidecar's layout that this reader knows.
inline constexpr int kSidecarFormatVersion = 1;

// Far above any sidecar Brevant writes (a long charge's is a few kilobytes).
inline constexpr std::size_t kSidecarMaxBytes = 4 * 1024 * 1024;

// The current's sign in the log.
inline constexpr std::string_view kCurrentSignConvention = "current positive while charging";

struct ParameterChange {
    double testTime = 0; // s, when the new value took effect
    std::string name;    // as in kChargeParameterTable
    double oldValue = 0;
    double newValue = 0;
};

struct ChargeSidecar {
    std::string programName = "Brevant";
    std::string programVersion;
    std::string portLabel;               // COM<n>, or the device's base name
    std::string devicePath;              // the path opened
    std::optional<std::string> chargeId; // a UUID, lowercase; made at the StartFrame
    std::string host;                    // the machine's name; empty: not known
    std::optional<CellInfo> cell;        // none: not told
    std::string note;                    // empty: none
    // From the StartFrame; empty when its field did not decode or the
    // correction could not be computed.
    std::optional<std::int32_t> startVoltageCode;
    std::optional<double> voltageCorrection;
    ChargeParameters parameters; // in force at the StartFrame
    // False for a log finished without the sidecar its program was killed
    // before writing: `parameters` are then the defaults, which the file
    // still carries so that every reader finds all sixteen. Written as
    // "parametersKnown": false only then; a file without it knows them.
    bool parametersKnown = true;
    std::vector<ParameterChange> parameterChanges;
    std::vector<ChargeGap> gaps;
    ChargeCheckpoint checkpoint;
    // Empty while the charge runs and the charger has not reported its end.
    std::optional<ChargeSummary> summary;
};

// The unit of a parameter's value: "A", "V", "Ohm", or "1" for a ratio or a
// count.
std::string_view chargeParameterUnit(const ParameterInfo& parameter);

std::string sidecarJson(const ChargeSidecar& sidecar);

// The summary alone, exactly as the sidecar's "summary" member holds it:
// for readers elsewhere (a lab's feed) that must agree with the log.
std::string chargeSummaryJson(const ChargeSummary& summary);

// Raises ChargeLogError "Not a charge log sidecar: <what>", where <what> is
// the parser's complaint about JSON that does not parse, or names the place
// that is wrong, e.g. "parameters[3].value is not a number", "chargeId is
// not a UUID", "cell.name is longer than 256 bytes".
ChargeSidecar parseSidecar(std::string_view json);

// The same from a file: "<file>: not a charge log sidecar: <what>", or
// "Cannot read <file>: <reason>". Only a regular file is read, and not
// through a link; one larger than kSidecarMaxBytes is refused.
ChargeSidecar readSidecar(const std::filesystem::path& file);

// Replaces `file` so that a reader, or the file after a crash, sees either
// the whole old sidecar or the whole new one: a temporary file in the same
// folder, flushed to the disk and renamed over it. Raises ChargeLogError
// "Cannot write <file>: <reason>" and leaves the old file and no temporary
// file when it fails.
void writeSidecarAtomically(const std::filesystem::path& file, const ChargeSidecar& sidecar);

} // namespace brevant
