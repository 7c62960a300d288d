#pragma once
// Reading a charge log back: the rows of its CSV, for the summary of an
// interrupted charge and for tools.
//
// The writer appends whole lines, so after a crash only the last line can be
// cut short. A last line without its "\n" is left out without a word (an
// empty file, or one cut inside its header line, is a log without rows). Any
// other line that is no row means the file is not what the writer left: the
// read stops with a ChargeLogError naming the file and the line, rather than
// giving a charge with rows silently missing.

#include "chargelog/charge_log_error.h"
#include "charger/charge_row.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <istream>
#include <string_view>
#include <vector>

namespace brevant {

struct ChargeLogContents {
    std::vector<ChargeRow> rows;
    // A last line without its "\n" was left out.
    bool tornLastLineDropped = false;
};

// Raises ChargeLogError "Cannot read <file>: <reason>" when the file cannot
// be read, "<file>, line 1: ..." for a header that is not the charge log's,
// "<file>, line <n>: ..." for a line that is no row.
ChargeLogContents readChargeLog(const std::filesystem::path& csv);

// The same from a stream or a text in memory; `sourceName` stands for the
// file in the messages.
ChargeLogContents readChargeLog(std::istream& in, std::string_view sourceName);
ChargeLogContents readChargeLogText(std::string_view text, std::string_view sourceName);

// Raised when a read was asked to stop.
class ChargeLogReadStopped : public ChargeLogError {
    using ChargeLogError::ChargeLogError;
};

// The rows after the first `skippedRows` (which are counted, not parsed: a
// long log's summary is finished from a checkpoint and the rows after it).
// `stopRequested`, when given, is asked every few thousand lines; when it
// says yes the read ends with ChargeLogReadStopped.
ChargeLogContents readChargeLogRowsAfter(const std::filesystem::path& csv, std::int64_t skippedRows,
                                         const std::function<bool()>& stopRequested = {});

} // namespace brevant
