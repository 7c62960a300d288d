/*
 * Feeds a capture's bytes through a FramePath as a serial port would and writes what the path
 * holds afterwards as comma-separated records. ReplayClock takes its time from the number of
 * frames the path's extraction has cut, so no real time enters the result. ReplayRecords observes
 * the path and writes errors as they occur; the header, state, series and point records are added
 * once the port has closed. With a log, the charge is ended and its files are waited for before
 * the problems are handed over.
 */
#include "replay_session.h"

#include "charger/text_header.h"
#include "common/error_report_text.h"
#include "common/errors.h"
#include "pipeline/frame_path.h"
#include "pipeline/logbook_writer.h"
#include "replay_output.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <stdexcept>

namespace brevant::replay {
namespace {

// Joins the fields as they are, without escaping. Free text must come through escapeText first, or
// a line break in it would split the record.
void addLine(std::string& out, std::initializer_list<std::string_view> fields) {
    bool first = true;
    for (auto field : fields) {
        if (!first) {
            out += ',';
        }
        out += field;
        first = false;
    }
    out += '\n';
}

// The replay clock: one interval further at each frame cut, from
// kReplayClockStartMs; the local clock is its own UTC.
class ReplayClock : public TimeSource {
  public:
    ReplayClock(double intervalSeconds, std::int64_t startMs)
        : intervalMs_(intervalSeconds * 1000.0), startMs_(startMs) {}
    // The clock has to exist before the path that owns the extraction, so it is joined to it
    // afterwards. Until then no frame counts as cut and the time is startMs_.
    void follow(const FrameExtraction& extraction) { extraction_ = &extraction; }

    std::int64_t monotonicMs() const override {
        const auto cut = extraction_ ? extraction_->framesCut() : 0;
        // Rounds the whole product, not each step, so that errors do not add up: at 0.4 ms a
        // frame, five frames give 2 ms, where steps rounded one by one would give 0.
        return startMs_ + std::llround(static_cast<double>(cut) * intervalMs_);
    }
    std::int64_t unixMs() const override { return monotonicMs(); }
    std::int64_t localWallClockMs(std::int64_t unixMs) const override { return unixMs; }
    std::unique_ptr<Timer> timer(std::function<void()>, bool) override {
        throw std::logic_error("a replay has no timers");
    }

  private:
    double intervalMs_;
    std::int64_t startMs_;
    const FrameExtraction* extraction_ = nullptr;
};

// What the replay keeps of what the path tells: the errors in order, the
// header's texts, the logs' problems.
class ReplayRecords : public BoardObserver {
  public:
    // Goes straight into the output, which puts the errors ahead of the header and state records.
    void frameFailed(std::exception_ptr error) override {
        addLine(out, {"error", escapeText(errorReportText(messageOf(error)))});
    }
    void readoutChanged(const HeaderReadout& latest) override { header.readoutChanged(latest); }
    void warningHidden() override { header.hideWarning(); }
    void logProblem(const std::string& message) override { problems.push_back(message); }

    std::string out;
    TextHeader header;
    std::vector<std::string> problems;
};

} // namespace

ReplayResult replayCapture(const std::vector<std::uint8_t>& bytes,
                           const ChargeParameters& parameters, const SessionSettings& settings,
                           const std::optional<ReplayLog>& log) {
    // The path keeps this clock's address through its setup, so the clock is declared first and
    // destroyed after it.
    ReplayClock clock(settings.intervalSeconds, settings.clockStartMs);
    // Before the path, which tells it the charges to its end.
    std::optional<LogbookWriter> logbook;
    std::optional<BoardLogbook> indexing;
    if (log && log->logbook) {
        logbook.emplace(*log->logbook);
        indexing.emplace(*logbook);
    }
    FramePathSetup setup;
    setup.time = &clock;
    setup.decimalSeparator = settings.decimalSeparator;
    setup.log.logging = log.has_value();
    setup.log.programVersion = BREVANT_VERSION;
    if (log) {
        setup.log.folder = log->folder;
    }
    // Declared before the path because it is never removed as an observer and must outlive it.
    ReplayRecords records;
    FramePath path(setup, parameters);
    clock.follow(path.extraction());
    path.addObserver(records);
    // The boundary where a frame enters the recorder, as the serial port
    // has it: an error is reported and the next frame goes on.
    path.catchFrameFailures(true);
    // Set before the first byte, so that a charge begun by the very first frame already has its
    // port and cell.
    if (log) {
        path.logger().setPort(log->portLabel, log->device);
        path.logger().setCell(log->cell);
    }
    if (indexing) {
        path.addObserver(*indexing);
    }

    FrameExtraction& extraction = path.extraction();
    extraction.portOpened();
    const std::span<const std::uint8_t> all(bytes);
    // Ten bytes in batches of 4 go in as 4, 4 and 2. batchBytes must be at least 1, since with 0
    // the offset would never move.
    for (std::size_t offset = 0; offset < all.size(); offset += settings.batchBytes) {
        extraction.receive(all.subspan(offset, std::min(settings.batchBytes, all.size() - offset)));
        extraction.checkTimeLimit();
    }
    extraction.portClosing();
    // The order matters: the charge is ended first so that its closing files are among those
    // waited for, and the problems are complete only after the tick.
    if (log) {
        path.logger().endCharge(ChargeStop::ProgramExit);
        path.logger().waitForFiles();
        // Without a charge, a tick only takes what the file worker could not
        // write (the sidecars).
        path.logger().tick();
    }
    std::vector<std::string> notices;
    // The observer is taken off first so that nothing more is queued. The notices are read after
    // the wait, because a failed write can be known only then.
    if (logbook) {
        path.removeObserver(*indexing);
        logbook->waitUntilWritten();
        notices = logbook->takeProblems();
    }

    // Leaves records.out moved from, so the path must receive nothing more from here on. The
    // header texts stay in records.
    std::string out = std::move(records.out);
    const TextHeader& header = records.header;
    const ChargeRecorder& recorder = path.recorder();
    addLine(out, {"header", "StaticText1", escapeText(header.status)});
    addLine(out, {"header", "textI", escapeText(header.current)});
    addLine(out, {"header", "textVb", escapeText(header.voltage)});
    addLine(out, {"header", "textT", escapeText(header.thermistor)});
    addLine(out, {"state", "ChargerStarted", recorder.chargeStarted() ? "1" : "0"});
    addLine(out, {"state", "PlotDivider", std::to_string(recorder.plotDivider())});
    addLine(out, {"state", "FrameCounter", std::to_string(recorder.frameCounter())});
    addLine(out, {"state", "VoltageCorrection", formatExact(recorder.voltageCorrection())});

    const std::pair<ChartId, std::string_view> charts[] = {{ChartId::Current, "Chart_I"},
                                                           {ChartId::Voltage, "Chart_V"}};
    for (const auto& [id, name] : charts) {
        const auto& series = recorder.chart(id).series;
        for (std::size_t i = 0; i < series.size(); ++i) {
            addLine(out, {"series", name, std::to_string(i), std::to_string(series[i].count()),
                          escapeText(series[i].title())});
        }
    }
    // A second pass over the charts, so that the series records, with their point counts, all
    // stand before the first point. A point names its chart, series index and position, then x and
    // y.
    for (const auto& [id, name] : charts) {
        const auto& series = recorder.chart(id).series;
        for (std::size_t i = 0; i < series.size(); ++i) {
            for (int p = 0; p < series[i].count(); ++p) {
                const auto at = static_cast<std::size_t>(p);
                addLine(out, {"point", name, std::to_string(i), std::to_string(p),
                              formatExact(series[i].xs()[at]), formatExact(series[i].ys()[at])});
            }
        }
    }
    return {std::move(out), std::move(records.problems), std::move(notices)};
}

} // namespace brevant::replay
