/*
 * Records one port: it builds the port's pipeline, observes it, and turns what it reports into
 * printed lines and messages for the feed. Lines pass through one queue, where the end of a logged
 * charge waits for its summary to be written and holds back the lines behind it, so the output
 * keeps the order of events. open() may be called again after it returns false, secondPassed() has
 * to be called regularly for overdue frame error counts to come out, and stop() ends the
 * recording.
 */
#include "record/port_recorder.h"

#include "common/errors.h"
#include "common/time_source.h"
#include "logbook/charge_trend.h"
#include "mqtt/lab_feed.h"
#include "record/event_text.h"

#include <algorithm>
#include <chrono>
#include <ctime>

namespace brevant::record {

PortRecorder::PortRecorder(PortTable& ports, PortRecorderSetup setup,
                           const ChargeParameters& parameters, EventSink sink)
    : ports_(ports), setup_(std::move(setup)), sink_(std::move(sink)) {
    // Filled from setup_, since `setup` has already been moved from.
    BoardSetup board;
    board.label = setup_.label;
    board.portNumber = setup_.portNumber;
    board.traceDirectory = setup_.traceDirectory;
    board.path.time = setup_.time;
    board.path.log = setup_.log;
    pipeline_ = std::make_unique<BoardPipeline>(ports_, std::move(board), parameters);
    // Set before the port can open, so the first charge's write is already reported here.
    pipeline_->logger().setSummaryWriteReport(
        [this](const SummaryWrite& write) { onSummaryWrite(write); });
    pipeline_->addObserver(*this);
    // Checked on the command line: a cell that is not accepted there never
    // comes here.
    pipeline_->logger().setCell(setup_.cell);
    if (setup_.logbook) {
        logbookObserver_.emplace(*setup_.logbook);
        pipeline_->addObserver(*logbookObserver_);
    }
}

PortRecorder::~PortRecorder() {
    pipeline_->removeObserver(*this);
    if (logbookObserver_) {
        pipeline_->removeObserver(*logbookObserver_);
    }
    // Reset by hand while the other members still exist: the logger's report calls back into this
    // object, and a report made while the pipeline goes down still finds the queue and the sink.
    pipeline_.reset();
}

// Returns false for a failure that a later try may get past. Only the last reason told is kept, so
// the failures A, A, B, A print three lines.
bool PortRecorder::open() {
    std::string device;
    std::string failure;
    try {
        device = ports_.devicePath(setup_.portNumber).value_or("");
        if (!setup_.traceDirectory.empty()) {
            std::filesystem::create_directories(setup_.traceDirectory);
        }
        pipeline_->open();
    } catch (const BrevantError& e) {
        failure = e.message();
    } catch (const std::filesystem::filesystem_error& e) {
        failure = "cannot make the trace folder " + setup_.traceDirectory.string() + ": " +
                  e.code().message();
    }
    if (!failure.empty()) {
        // Tried again and again until it opens: the same reason once.
        if (failure != openFailure_) {
            openFailure_ = failure;
            tellError(openFailedText(failure, static_cast<int>(kOpenRetryInterval.count())));
        }
        return false;
    }
    opened_ = true;
    device_ = device;
    if (openFailure_.empty()) {
        tell(portOpenedText(device));
    } else {
        // Printed with the failure it ends, also when quiet.
        openFailure_.clear();
        tellError(portOpenedText(device));
    }
    tellOnline(true);
    return true;
}

void PortRecorder::chargeStarted(const ChargeSidecar&, const std::optional<ChargeLogPaths>& log) {
    tell(chargeStartedText(log ? log->csv.string() : std::string()));
}

void PortRecorder::statusFrameCut(const DecodedStatusFrame&, const ChargeRow* logged) {
    // The feed follows the log: a frame that added no row is not passed on.
    if (logged != nullptr && setup_.feed) {
        setup_.feed->rowLogged(setup_.label, *logged);
    }
}

// The first error of a spell is printed at once and later ones are only counted. Their count comes
// out here or in secondPassed(), whichever first sees the minute over, so a noisy line does not
// flood the output.
void PortRecorder::frameFailed(std::exception_ptr error) {
    if (const auto line = frameErrors_.frameFailed(messageOf(error), setup_.time->monotonicMs())) {
        tellError(*line);
    }
}

void PortRecorder::logProblem(const std::string& message) {
    tellError(errorText(message));
}

// Losses and returns are told as errors so that quiet mode prints them too. The feed hears of a
// change only at Waiting and Back; by StillAway the port has already been told offline.
void PortRecorder::linkEvent(const LinkEvent& event) {
    switch (event.kind) {
    case LinkEvent::Kind::Waiting:
        tellError(deviceLostText(event.device));
        tellOnline(false);
        break;
    case LinkEvent::Kind::StillAway:
        tellError(deviceStillAwayText(
            event.device, static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(
                                               pipeline_->port().longLoss())
                                               .count())));
        break;
    case LinkEvent::Kind::Back:
        // Printed with the loss it ends, also when quiet.
        tellError(deviceBackText(event.device));
        tellOnline(true);
        break;
    case LinkEvent::Kind::Ended:
        break; // our own close
    case LinkEvent::Kind::StaleLockInTheWay:
        tellError(staleLockText(event.device, event.staleLock));
        break;
    }
}

void PortRecorder::portFailed(std::exception_ptr error) {
    tellError(errorText(messageOf(error)));
    // The pipeline has marked the gap of a port that closed itself.
    if (opened_ && !pipeline_->recording() && !stopping_) {
        tellOnline(false);
    }
}

bool PortRecorder::recording() const {
    return pipeline_->recording();
}

void PortRecorder::secondPassed() {
    if (const auto line = frameErrors_.due(setup_.time->monotonicMs())) {
        tellError(*line);
    }
}

void PortRecorder::stop() {
    // Set first, so that a failure reported from within finish() does not tell the port offline
    // early. The feed gets that message after whatever finish() publishes, and only for a port
    // that had opened.
    stopping_ = true;
    pipeline_->finish();
    if (opened_) {
        tellOnline(false);
    }
}

ChargeComparison PortRecorder::comparisonOf(const ChargeSidecar& sidecar,
                                            const std::optional<ChargeLogPaths>& log) {
    ChargeComparison comparison;
    if (sidecar.cell) {
        comparison.cellId = sidecar.cell->id;
    }
    // The logbook is asked by the log's paths, so without a log there is no comparison. The empty
    // list then reads the same as a charge within its fences.
    if (setup_.logbook && log) {
        for (const fences::FlaggedFigure& flagged : setup_.logbook->outliers(*log, sidecar)) {
            comparison.outliers.emplace_back(figureKey(flagged.figure));
        }
    }
    return comparison;
}

// Publishes without printing; the line in the output comes from chargeEnded(). The sidecar must
// hold a summary here as well.
void PortRecorder::chargeReportedEnd(const ChargeSidecar& sidecar,
                                     const std::optional<ChargeLogPaths>& log) {
    publishCharge(sidecar, comparisonOf(sidecar, log), log);
}

void PortRecorder::chargeEnded(const ChargeSidecar& sidecar,
                               const std::optional<ChargeLogPaths>& log) {
    const ChargeSummary& summary = *sidecar.summary;
    const ChargeComparison comparison = comparisonOf(sidecar, log);
    // A logged charge is told as ended once the disk has its summary.
    lines_.push_back({false, chargeEndedText(summary, comparison),
                      log ? log->sidecar : std::filesystem::path(), summary});
    flushLines();
    publishCharge(sidecar, comparison, log);
}

void PortRecorder::publishCharge(const ChargeSidecar& sidecar, const ChargeComparison& comparison,
                                 const std::optional<ChargeLogPaths>& log) {
    if (!setup_.feed) {
        return;
    }
    const ChargeSummary& summary = *sidecar.summary;
    mqtt::EndedCharge charge;
    charge.port = setup_.label;
    charge.device = device_;
    charge.logFile = log ? log->csv.filename().string() : std::string();
    // The time of publishing, from milliseconds to seconds: 1500 becomes 1.5.
    charge.endUnixTime = static_cast<double>(setup_.time->unixMs()) / 1000.0;
    charge.summary = summary;
    charge.cellId = comparison.cellId;
    charge.outliers = comparison.outliers;
    setup_.feed->chargeEnded(charge);
}

// Releases the line that waits for this sidecar. A failed write turns it into a problem, so it is
// printed even when quiet, and summaryLost_ then stays set whatever later writes do.
void PortRecorder::onSummaryWrite(const SummaryWrite& write) {
    summaryLost_ = summaryLost_ || write.error.has_value();
    const auto line = std::find_if(lines_.begin(), lines_.end(), [&](const Line& l) {
        return !l.awaitedSidecar.empty() && l.awaitedSidecar == write.log.sidecar;
    });
    // No line waits for this write, so a success has nothing to tell.
    if (line == lines_.end()) {
        if (write.error) {
            tellError(errorText(*write.error));
        }
        return;
    }
    line->awaitedSidecar.clear();
    if (write.error) {
        line->problem = true;
        line->text = summaryNotWrittenText(*line->summary, *write.error);
    }
    flushLines();
}

void PortRecorder::tellOnline(bool online) {
    if (setup_.feed) {
        setup_.feed->portOnline(setup_.label, online);
    }
}

void PortRecorder::tell(const std::string& text) {
    lines_.push_back({false, text, {}, std::nullopt});
    flushLines();
}

void PortRecorder::tellError(const std::string& text) {
    lines_.push_back({true, text, {}, std::nullopt});
    flushLines();
}

// Stops at the first line still waiting. If a charge's end waits and a device loss is queued
// behind it, neither is printed until the write is reported; then both are, in that order.
void PortRecorder::flushLines() {
    while (!lines_.empty() && lines_.front().awaitedSidecar.empty()) {
        // Taken off the queue before the sink runs, so the queue is already consistent during the
        // call.
        const Line line = std::move(lines_.front());
        lines_.pop_front();
        sink_(line.problem, setup_.label, line.text);
    }
}

} // namespace brevant::record
