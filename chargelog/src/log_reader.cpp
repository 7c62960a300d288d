/*
 * Reads charge logs line by line, from text, a stream or a file, and either keeps the rows or
 * hands them to a callback. The readers cut their input at "\n" and pass the pieces to a LogLines,
 * which checks the header, passes over the rows to skip and parses the rest. A last piece without
 * its "\n" is dropped and flagged, not parsed. Problems end the read with a ChargeLogError that
 * names the source.
 */
#include "chargelog/log_reader.h"

#include "chargelog/charge_log_error.h"
#include "chargelog/csv_format.h"
#include "common/system_error_text.h"
#include "csv_row_parse.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace brevant {
namespace {

// Takes the lines of a log one by one, the first being the header.
class LogLines {
  public:
    using RowSink = std::function<void(const ChargeRow&)>;

    // Rows go to `sink`, or are kept when there is none.
    explicit LogLines(std::string_view sourceName, std::int64_t skippedRows = 0, RowSink sink = {})
        : sourceName_(sourceName), header_(csvHeaderLine()), skippedRows_(skippedRows),
          sink_(std::move(sink)) {
        header_.pop_back(); // its "\n"
    }

    // A line that had its "\n".
    void whole(std::string_view line) {
        ++lineNumber_;
        if (lineNumber_ == 1) {
            if (line != header_) {
                fail("the header is not that of a charge log");
            }
            return;
        }
        // Skipped lines are counted but not parsed, so a malformed one among them goes unnoticed.
        // Asked to skip 100 rows of a log with 80, the read ends with rowsSkipped at 80, which
        // finishInterruptedLog() uses to detect a checkpoint that claims too much.
        if (contents_.rowsSkipped < skippedRows_) {
            ++contents_.rowsSkipped;
            return;
        }
        csv_row_parse::Outcome outcome = csv_row_parse::parse(line);
        if (!outcome.row) {
            fail(outcome.problem);
        }
        if (sink_) {
            sink_(*outcome.row);
        } else {
            contents_.rows.push_back(std::move(*outcome.row));
        }
    }

    // The bytes after the last "\n", when there are any.
    void torn(std::string_view line) {
        // A header the writer was cut off in is still a charge log's; any
        // other text is not.
        if (lineNumber_ == 0 && header_.compare(0, line.size(), line) != 0) {
            ++lineNumber_;
            fail("the header is not that of a charge log");
        }
        contents_.tornLastLineDropped = true;
    }

    // Moves the contents out, so it has to be the last call.
    ChargeLogContents take() { return std::move(contents_); }

  private:
    [[noreturn]] void fail(const std::string& problem) const {
        throw ChargeLogError(sourceName_ + ", line " + std::to_string(lineNumber_) + ": " +
                             problem);
    }

    std::string sourceName_;
    std::string header_;
    std::int64_t skippedRows_;
    RowSink sink_;
    std::size_t lineNumber_ = 0;
    ChargeLogContents contents_;
};

// Often enough that a stop is seen within a few milliseconds, rarely
// enough not to show in the read's time.
constexpr std::uint32_t kLinesPerStopCheck = 4096;

[[noreturn]] void failToRead(std::string_view sourceName, const std::string& reason) {
    throw ChargeLogError("Cannot read " + std::string(sourceName) + ": " + reason);
}

} // namespace

// An empty text gives empty contents without an error, as the header is checked only when a line
// arrives. The other readers do the same.
ChargeLogContents readChargeLogText(std::string_view text, std::string_view sourceName) {
    LogLines lines(sourceName);
    std::size_t from = 0;
    for (std::size_t end = text.find('\n'); end != std::string_view::npos;
         end = text.find('\n', from)) {
        lines.whole(text.substr(from, end - from));
        from = end + 1;
    }
    if (from < text.size()) {
        lines.torn(text.substr(from));
    }
    return lines.take();
}

namespace {

ChargeLogContents readLines(std::istream& in, std::string_view sourceName, LogLines& lines) {
    std::string line;
    // Cleared so that an error left by an earlier call is not reported as the reason below.
    errno = 0;
    while (std::getline(in, line)) {
        // A successful getline() sets eof only when it ran out of input before a "\n". After a
        // final "\n" the next call extracts nothing and fails, which ends the loop without a torn
        // line.
        if (in.eof()) {
            // The stream ended before a "\n".
            lines.torn(line);
            break;
        }
        lines.whole(line);
    }
    if (in.bad()) {
        // The stream keeps no reason; the system's last one is it for a file.
        failToRead(sourceName, systemErrorText(errno != 0 ? errno : EIO));
    }
    return lines.take();
}

} // namespace

ChargeLogContents readChargeLog(std::istream& in, std::string_view sourceName) {
    LogLines lines(sourceName);
    return readLines(in, sourceName, lines);
}

ChargeLogInput::ChargeLogInput(const std::filesystem::path& csv, LinkRule links)
    : path_(csv), file_(csv, links) {
    if (!file_.isOpen()) {
        failToRead(csv.string(), file_.reason());
    }
}

// Gives the next line without its "\n", refilling the buffer as needed. At the end of the file,
// bytes left over come out once with `whole` false; the call after that returns false.
bool ChargeLogInput::nextLine(std::string& line, bool& whole) {
    constexpr std::size_t kReadBytes = 64 * 1024;
    for (;;) {
        const std::size_t end = buffer_.find('\n', from_);
        if (end != std::string::npos) {
            line.assign(buffer_, from_, end - from_);
            from_ = end + 1;
            whole = true;
            return true;
        }
        if (ended_) {
            if (from_ == buffer_.size()) {
                return false;
            }
            line.assign(buffer_, from_);
            from_ = buffer_.size();
            whole = false;
            return true;
        }
        // Only the unfinished line is carried over, so memory grows with the longest line and not
        // with the log.
        buffer_.erase(0, from_);
        from_ = 0;
        const std::size_t had = buffer_.size();
        buffer_.resize(had + kReadBytes);
        const ssize_t n = ::read(file_.descriptor(), buffer_.data() + had, kReadBytes);
        // Saved at once, since later calls may change errno.
        const int error = errno;
        buffer_.resize(had + (n > 0 ? static_cast<std::size_t>(n) : 0));
        if (n < 0 && error != EINTR) {
            failToRead(path_.string(), systemErrorText(error));
        }
        // Only a read of 0 bytes is the end. After a short read, or one interrupted by a signal,
        // the loop simply goes round again.
        ended_ = n == 0;
    }
}

// With an empty `row` the rows are kept in the result; otherwise it carries just the skipped count
// and the torn flag. The position stays in `input`, so an input serves one pass: a second would
// start at its end, not at the header.
ChargeLogContents forEachChargeLogRow(ChargeLogInput& input, std::int64_t skippedRows,
                                      const std::function<bool()>& stopRequested,
                                      const std::function<void(const ChargeRow&)>& row) {
    const std::string sourceName = input.path().string();
    LogLines lines(sourceName, skippedRows, row);
    std::string line;
    bool whole = true;
    std::uint32_t sinceStopCheck = 0;
    while (input.nextLine(line, whole)) {
        // The count includes the header and skipped rows. A log of fewer than 4096 lines is read
        // through without asking, so a caller with many small logs must also ask between them, as
        // finishInterruptedLogs() does.
        if (stopRequested && ++sinceStopCheck == kLinesPerStopCheck) {
            sinceStopCheck = 0;
            if (stopRequested()) {
                throw ChargeLogReadStopped(sourceName);
            }
        }
        if (whole) {
            lines.whole(line);
        } else {
            lines.torn(line);
        }
    }
    return lines.take();
}

ChargeLogContents readChargeLogRowsAfter(ChargeLogInput& input, std::int64_t skippedRows,
                                         const std::function<bool()>& stopRequested) {
    return forEachChargeLogRow(input, skippedRows, stopRequested, {});
}

ChargeLogContents readChargeLogRowsAfter(const std::filesystem::path& csv, std::int64_t skippedRows,
                                         const std::function<bool()>& stopRequested) {
    // Links are followed for a path given here, while the functions that finish logs open their
    // input with LinkRule::Refuse and use the overload above.
    ChargeLogInput input(csv, LinkRule::Follow);
    return readChargeLogRowsAfter(input, skippedRows, stopRequested);
}

ChargeLogContents readChargeLog(const std::filesystem::path& csv) {
    return readChargeLogRowsAfter(csv, 0);
}

} // namespace brevant
