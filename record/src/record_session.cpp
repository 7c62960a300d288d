/*
 * Runs a group of port recorders on one clock and one disk worker, and decides when the run as a
 * whole has failed. Ports are added first; start() then opens them and sets two timers, one to
 * reopen the ports that failed and one to notice that nothing is left to record. Both can end in
 * giveUp(), which reports the failure at most once, and not after stop().
 */
#include "record/record_session.h"

namespace brevant::record {

RecordSession::RecordSession(TimeSource& time, const ChargeParameters& parameters, EventSink sink,
                             std::function<void(int status)> finished)
    : time_(time), parameters_(parameters), sink_(std::move(sink)), finished_(std::move(finished)) {
}

RecordSession::~RecordSession() = default;

// The session's clock and disk worker replace whatever the setup holds for them.
void RecordSession::addPort(PortTable& table, PortRecorderSetup setup) {
    setup.time = &time_;
    setup.log.worker = &diskWorker_;
    recorders_.emplace_back(table, std::move(setup), parameters_, sink_);
}

void RecordSession::start() {
    bool allOpened = true;
    for (PortRecorder& recorder : recorders_) {
        const bool opened = recorder.open();
        anyOpened_ = anyOpened_ || opened;
        allOpened = allOpened && opened;
    }
    if (!allOpened) {
        retry_ = time_.timer([this] { tryAgain(); });
        retry_->start(PortRecorder::kOpenRetryInterval);
    }
    tick_ = time_.timer([this] { tick(); });
    tick_->start(kTickInterval);
}

void RecordSession::tryAgain() {
    // The first attempt, made in start(), is not counted here.
    ++tries_;
    bool allOpened = true;
    for (PortRecorder& recorder : recorders_) {
        if (!recorder.opened()) {
            const bool opened = recorder.open();
            anyOpened_ = anyOpened_ || opened;
            allOpened = allOpened && opened;
        }
    }
    if (allOpened) {
        retry_->stop();
    } else if (!anyOpened_ && tries_ >= kTriesBeforeGivingUp) {
        // One port that has ever opened rules this out: anyOpened_ stays set, and the others are
        // then retried without limit.
        giveUp("no port could be opened");
    }
}

void RecordSession::tick() {
    bool anyLeft = false;
    for (PortRecorder& recorder : recorders_) {
        // A port not opened yet is still to come.
        anyLeft = anyLeft || recorder.recording() || !recorder.opened();
    }
    // Every device gone for good (a kernel name such as ttyUSB0 is not
    // waited for): a failure, so that a service manager starts it again.
    if (!anyLeft) {
        giveUp("no port left to record");
    }
}

void RecordSession::giveUp(const std::string& text) {
    if (gaveUp_ || stopped_) {
        return;
    }
    gaveUp_ = true;
    sink_(true, "-", text);
    finished_(kNoPortOpened);
}

void RecordSession::stop() {
    if (stopped_) {
        return;
    }
    stopped_ = true;
    // Null when every port opened at the first attempt, or when start() never ran.
    if (retry_) {
        retry_->stop();
    }
    if (tick_) {
        tick_->stop();
    }
    for (PortRecorder& recorder : recorders_) {
        recorder.stop();
    }
}

// A summary lost by one port outranks the status passed in.
int RecordSession::exitStatus(int status) const {
    for (const PortRecorder& recorder : recorders_) {
        if (recorder.summaryLost()) {
            return kSummaryNotWritten;
        }
    }
    return status;
}

} // namespace brevant::record
