#include "export_command.h"

#include "log_commands.h"
#include "pyramid_opening.h"

#include <algorithm>
#include <limits>
#include <ostream>
#include <vector>

namespace brevant::logtool {

namespace {

static_assert(kMostExportPoints == LodPyramid::kMaxPixelColumns);

// A column holds its first and last row and those of its two channels'
// extremes: more rows than that in each, on average, and reducing pays.
constexpr std::uint64_t kRowsAColumnDraws = 6;
constexpr std::size_t kWriteBytes = 1 << 20;
constexpr std::uint32_t kRowsAPiece = 4096;

class Output {
  public:
    explicit Output(std::ostream& out) : out_(out) {}
    std::string& buffer() { return buffer_; }
    void flushIfFull() {
        if (buffer_.size() >= kWriteBytes) {
            flush();
        }
    }
    void flush() {
        out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
        written_ = written_ || !buffer_.empty();
        buffer_.clear();
    }
    bool written() const { return written_; }

  private:
    std::ostream& out_;
    std::string buffer_;
    bool written_ = false;
};

struct RowSpan {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
};

// The rows with from <= Test Time <= to: one column over the stretch holds
// them all, from the coarsest blocks that fit.
RowSpan rowsIn(const LodPyramid& pyramid, double from, double to) {
    if (from < to) {
        const std::vector<LodColumn> one = pyramid.columns(LodChannel::Current, from, to, 1);
        return one.empty() ? RowSpan{} : RowSpan{one.front().firstRow, one.front().rowCount};
    }
    const LodRows rows = pyramid.rows(from, to, std::numeric_limits<std::size_t>::max());
    if (rows.rows.empty()) {
        return {};
    }
    return {rows.rows.front().index, static_cast<std::uint32_t>(rows.rows.size())};
}

// The rows a chart of `points` columns draws, in the order of the log.
std::vector<std::uint32_t> drawnRows(const LodPyramid& pyramid, double from, double to,
                                     std::uint32_t points) {
    std::vector<std::uint32_t> drawn;
    for (const LodChannel channel : {LodChannel::Current, LodChannel::Voltage}) {
        for (const LodColumn& column : pyramid.columns(channel, from, to, points)) {
            if (column.rowCount == 0) {
                continue;
            }
            drawn.push_back(column.firstRow);
            drawn.push_back(column.firstRow + column.rowCount - 1);
            if (column.hasValue) {
                drawn.push_back(column.minRow);
                drawn.push_back(column.maxRow);
            }
        }
    }
    std::sort(drawn.begin(), drawn.end());
    drawn.erase(std::unique(drawn.begin(), drawn.end()), drawn.end());
    return drawn;
}

void exportRows(const LoggedRows& log, const LogOptions& options, Output& output) {
    const LodPyramid& pyramid = log.pyramid();
    output.buffer() = log.headerLine();
    if (pyramid.rowCount() == 0) {
        return;
    }
    const double from = options.fromS.value_or(pyramid.firstTime());
    const double to = options.toS.value_or(pyramid.lastTime());
    if (from > to) {
        return; // only one end given, beyond the log's
    }
    const RowSpan span = rowsIn(pyramid, from, to);
    if (options.points && from < to && span.count > kRowsAColumnDraws * *options.points) {
        for (const std::uint32_t row : drawnRows(pyramid, from, to, *options.points)) {
            log.appendLines(row, 1, output.buffer());
            output.flushIfFull();
        }
        return;
    }
    for (std::uint32_t done = 0; done < span.count;) {
        const std::uint32_t piece = std::min(kRowsAPiece, span.count - done);
        log.appendLines(span.first + done, piece, output.buffer());
        output.flushIfFull();
        done += piece;
    }
}

} // namespace

void exportCommand(const LogOptions& options, const LogEnvironment& environment) {
    const std::filesystem::path csv = chargeLogGiven(options.log);
    Output output(*environment.out);
    std::optional<std::string> distrust;
    for (int attempt = 0;; ++attempt) {
        const LoggedRows log = openLoggedRows(csv, *environment.err, distrust);
        try {
            exportRows(log, options, output);
            output.flush();
            return;
        } catch (const LodStaleError& e) {
            // A CSV changed in place opens as the same log; its pyramid is
            // found out at the rows, then made again, once. Rows printed
            // already cannot be taken back.
            if (output.written() || attempt > 0) {
                throw;
            }
            distrust = e.message();
            output.buffer().clear();
        }
    }
}

} // namespace brevant::logtool
