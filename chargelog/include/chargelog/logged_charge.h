#pragma once
// A charge as its log has it: the rows of the CSV and the sidecar beside it,
// read whole and checked before anything is made of them (a new log by the
// replay tool, the charts of a past charge in the window).
//
// What the frames do not carry comes from the log: each row's Test Time and
// Unix Time, the start time in the file name, the port, the gaps, the
// StartFrame's voltage code and the parameters with their changes.

#include "chargelog/charge_log_error.h"
#include "chargelog/sidecar.h"
#include "charger/charge_parameters.h"
#include "charger/charge_row.h"

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevant {

// "<YYYY-MM-DD>T<HH-MM-SS>_" at the start of a log's name: the local start
// of the charge exactly as the program named it; none for another name.
std::optional<std::tm> chargeStartInName(const std::filesystem::path& csv);

// "<stem>.json" beside "<stem>.bdf.csv" (or beside "<stem>.<extension>").
std::filesystem::path sidecarPathOf(const std::filesystem::path& csv);

struct LoggedCharge {
    std::filesystem::path csv;
    std::vector<ChargeRow> rows;
    ChargeSidecar sidecar;
    std::optional<std::tm> startInName; // the local start, from the file's name
    std::int64_t startUnixMs = 0;       // from the first row, when there is one
};

// Raised when the sidecar is missing or unreadable; message() is the
// sidecar reader's own, so each caller can say what it could not do.
class MissingSidecarError : public ChargeLogError {
    using ChargeLogError::ChargeLogError;
};

// The log at `csv`, whose text is `csvText`, and its sidecar. Raises
// ChargeLogError for a CSV that is no charge log, a recorded time or start
// voltage code out of range, and a start time that neither the name nor a
// row tells; MissingSidecarError when the sidecar cannot be read.
LoggedCharge readLoggedCharge(const std::filesystem::path& csv, std::string_view csvText);
// The same, reading the CSV ("Cannot read <file>: <reason>"). A read asked
// to stop ends with ChargeLogReadStopped (see log_reader.h).
LoggedCharge readLoggedCharge(const std::filesystem::path& csv,
                              const std::function<bool()>& stopRequested = {});

// A recorded time in whole milliseconds; ChargeLogError naming `source`
// beyond what the log keeps exactly.
std::int64_t loggedMilliseconds(double seconds, const std::filesystem::path& source);

// A StartFrame with the recorded voltage code, the one field of it that the
// logger and the recorder depend on; a code that was not recorded (its field
// did not decode) becomes a field that does not decode either.
std::string startFrameWith(const std::optional<std::int32_t>& voltageCode,
                           const std::filesystem::path& sidecar);

// `change`'s new value into `parameters`.
void applyParameterChange(ChargeParameters& parameters, const ParameterChange& change);

} // namespace brevant
