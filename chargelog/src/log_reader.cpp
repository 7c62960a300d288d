#include "chargelog/log_reader.h"

#include "chargelog/charge_log_error.h"
#include "chargelog/csv_format.h"
#include "common/system_error_text.h"
#include "csv_row_parse.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

namespace brevant {
namespace {

// Takes the lines of a log one by one, the first being the header.
class LogLines {
  public:
    explicit LogLines(std::string_view sourceName, std::int64_t skippedRows = 0)
        : sourceName_(sourceName), header_(csvHeaderLine()), skippedRows_(skippedRows) {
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
        if (skippedRows_ > 0) {
            --skippedRows_;
            return;
        }
        csv_row_parse::Outcome outcome = csv_row_parse::parse(line);
        if (!outcome.row) {
            fail(outcome.problem);
        }
        contents_.rows.push_back(std::move(*outcome.row));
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

    ChargeLogContents take() { return std::move(contents_); }

  private:
    [[noreturn]] void fail(const std::string& problem) const {
        throw ChargeLogError(sourceName_ + ", line " + std::to_string(lineNumber_) + ": " +
                             problem);
    }

    std::string sourceName_;
    std::string header_;
    std::int64_t skippedRows_;
    std::size_t lineNumber_ = 0;
    ChargeLogContents contents_;
};

// Often enough that a stop is seen within a few milliseconds, rarely
// enough not to show in the read's time.
constexpr std::uint32_t kLinesPerStopCheck = 4096;

[[noreturn]] void failToRead(std::string_view sourceName, int error) {
    throw ChargeLogError("Cannot read " + std::string(sourceName) + ": " + systemErrorText(error));
}

} // namespace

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

ChargeLogContents readLines(std::istream& in, std::string_view sourceName, LogLines& lines,
                            const std::function<bool()>& stopRequested) {
    std::string line;
    errno = 0;
    std::uint32_t sinceStopCheck = 0;
    while (std::getline(in, line)) {
        if (stopRequested && ++sinceStopCheck == kLinesPerStopCheck) {
            sinceStopCheck = 0;
            if (stopRequested()) {
                throw ChargeLogReadStopped(std::string(sourceName));
            }
        }
        if (in.eof()) {
            // The stream ended before a "\n".
            lines.torn(line);
            break;
        }
        lines.whole(line);
    }
    if (in.bad()) {
        // The stream keeps no reason; the system's last one is it for a file.
        failToRead(sourceName, errno != 0 ? errno : EIO);
    }
    return lines.take();
}

} // namespace

ChargeLogContents readChargeLog(std::istream& in, std::string_view sourceName) {
    LogLines lines(sourceName);
    return readLines(in, sourceName, lines, {});
}

ChargeLogContents readChargeLog(const std::filesystem::path& csv) {
    std::ifstream in(csv, std::ios::binary);
    if (!in.is_open()) {
        failToRead(csv.string(), errno);
    }
    return readChargeLog(in, csv.string());
}

ChargeLogContents readChargeLogRowsAfter(const std::filesystem::path& csv, std::int64_t skippedRows,
                                         const std::function<bool()>& stopRequested) {
    std::ifstream in(csv, std::ios::binary);
    if (!in.is_open()) {
        failToRead(csv.string(), errno);
    }
    LogLines lines(csv.string(), skippedRows);
    return readLines(in, csv.string(), lines, stopRequested);
}

} // namespace brevant
