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
#include "common/bounded_file.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace brevant {

struct ChargeLogContents {
    std::vector<ChargeRow> rows;
    // A last line without its "\n" was left out.
    bool tornLastLineDropped = false;
    // Of the rows a read was asked to skip, how many the log held.
    std::int64_t rowsSkipped = 0;
};

// A log's file open for reading. A log can sit in a folder others write to,
// where a FIFO would stop the open until a writer came and a device such as
// /dev/zero would never end: the file is opened without blocking and only a
// regular one is read. A log the user names by its path may be a link the
// user made (LinkRule::Follow); one found by listing a folder is not
// followed (LinkRule::Refuse). Raises ChargeLogError "Cannot read <file>:
// <reason>", the reason as readBoundedFile() words it.
class ChargeLogInput {
  public:
    ChargeLogInput(const std::filesystem::path& csv, LinkRule links);
    ChargeLogInput(const ChargeLogInput&) = delete;
    ChargeLogInput& operator=(const ChargeLogInput&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // For a lock on the file that was checked, not on whatever the name
    // points to by then.
    int descriptor() const { return file_.descriptor(); }
    // Of the file that was opened.
    uid_t owner() const { return file_.owner(); }

    // The next line without its "\n"; false at the end. `whole` is false for
    // a last line that has no "\n".
    bool nextLine(std::string& line, bool& whole);

  private:
    std::filesystem::path path_;
    OpenedRegularFile file_;
    std::string buffer_;
    std::size_t from_ = 0;
    bool ended_ = false;
};

// Raises ChargeLogError "Cannot read <file>: <reason>" when the file cannot
// be read, "<file>, line 1: ..." for a header that is not the charge log's,
// "<file>, line <n>: ..." for a line that is no row. The file is one the
// user named: a link to it is followed.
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
ChargeLogContents readChargeLogRowsAfter(ChargeLogInput& input, std::int64_t skippedRows,
                                         const std::function<bool()>& stopRequested = {});
// The same from a file the user named, as readChargeLog(csv) opens it.
ChargeLogContents readChargeLogRowsAfter(const std::filesystem::path& csv, std::int64_t skippedRows,
                                         const std::function<bool()>& stopRequested = {});

// The same, each row handed to `row` in turn and not kept, for a reader that
// keeps only what it makes of the rows: the contents come back without rows.
ChargeLogContents forEachChargeLogRow(ChargeLogInput& input, std::int64_t skippedRows,
                                      const std::function<bool()>& stopRequested,
                                      const std::function<void(const ChargeRow&)>& row);

} // namespace brevant
