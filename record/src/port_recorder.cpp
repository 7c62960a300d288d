#include "record/port_recorder.h"

#include "charger/charge_recorder.h"
#include "charger/frame_fields.h"
#include "common/errors.h"
#include "common/time_source.h"
#include "mqtt/lab_feed.h"
#include "record/event_text.h"
#include "seriallink/frame_extraction.h"
#include "seriallink/serial_port.h"

#include <algorithm>
#include <chrono>
#include <ctime>

namespace brevant::record {
namespace {

// The recorder reports the window's header figures; nobody shows them here.
class UnseenHeader : public RecorderHeader {
  public:
    void readoutChanged(const HeaderReadout&) override {}
    void hideWarning() override {}
};

} // namespace

PortRecorder::PortRecorder(PortTable& ports, PortRecorderSetup setup,
                           const ChargeParameters& parameters, EventSink sink)
    : ports_(ports), setup_(std::move(setup)), sink_(std::move(sink)) {
    TimeSource& time = *setup_.time;
    setup_.log.clock = chargeLogClockOn(time);
    logger_ = std::make_unique<ChargeLogger>(
        setup_.log, parameters, [this](const std::string& m) { tellError(errorText(m)); });
    logger_->setReportedEndObserver(
        [this](const ChargeSidecar& sidecar, const std::optional<ChargeLogPaths>& log) {
            publishCharge(*sidecar.summary, log);
        });
    logger_->setChargeEndObserver(
        [this](const ChargeSidecar&, const std::optional<ChargeLogPaths>& log) {
            endingLog_ = log;
        });
    logger_->setSummaryWriteReport([this](const SummaryWrite& write) { onSummaryWrite(write); });
    header_ = std::make_unique<UnseenHeader>();
    recorder_ = std::make_unique<ChargeRecorder>(
        parameters, *header_, [&time] { return localWallClockMs(time.unixMs()); }, ".");
    recorder_->resetDecimation();
    extraction_ = std::make_unique<FrameExtraction>([&time] { return time.monotonicMs(); });
    extraction_->add(kStatusFrameFormat, [this](std::span<const std::uint8_t> frame) {
        checkFrame(&ChargeRecorder::onStatusFrame, frame);
    });
    startExtractor_ = &extraction_->add(kStartFrameFormat, [this](std::span<const std::uint8_t> f) {
        checkFrame(&ChargeRecorder::onStartFrame, f);
    });
    extraction_->setCutObserver(
        [this](const FrameExtractor& owner, std::span<const std::uint8_t> frame) {
            onCutFrame(&owner == startExtractor_, frame);
        });
    port_ = std::make_unique<SerialPort>(ports_, *extraction_, setup_.traceDirectory, time);
    port_->setPortNumber(setup_.portNumber);
    port_->setErrorReport([this](std::exception_ptr error) { onPortError(error); });
    port_->setLinkEvents([this](const LinkEvent& event) { onLinkEvent(event); });
}

PortRecorder::~PortRecorder() {
    // The port first: no frame may reach a logger that is gone. Then the
    // logger, whose callbacks reach the members below it.
    port_.reset();
    logger_.reset();
}

bool PortRecorder::open() {
    std::string device;
    std::string failure;
    try {
        device = ports_.devicePath(setup_.portNumber).value_or("");
        if (!setup_.traceDirectory.empty()) {
            std::filesystem::create_directories(setup_.traceDirectory);
        }
        port_->open();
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
    logger_->setPort(setup_.label, device);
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

void PortRecorder::onCutFrame(bool startFrame, std::span<const std::uint8_t> frame) {
    // The extraction's observer must not throw.
    try {
        if (!startFrame) {
            logger_->onStatusFrame(frame);
            if (const ChargeRow* row = logger_->latestRow(); row && setup_.feed) {
                setup_.feed->rowLogged(setup_.label, *row);
            }
            return;
        }
        if (!startsACharge(frame)) {
            return;
        }
        tellChargeEnd(ChargeStop::NewCharge);
        logger_->onStartFrame(frame);
        const auto log = logger_->currentLog();
        tell(chargeStartedText(log ? log->csv.string() : std::string()));
    } catch (const std::exception& e) {
        tellError(errorText(e.what()));
    }
}

void PortRecorder::checkFrame(void (ChargeRecorder::*handler)(std::span<const std::uint8_t>),
                              std::span<const std::uint8_t> frame) {
    std::string message;
    try {
        ((*recorder_).*handler)(frame);
        return;
    } catch (const BrevantError& e) {
        message = e.message();
    } catch (const std::exception& e) {
        message = e.what();
    }
    if (const auto line = frameErrors_.frameFailed(message, setup_.time->monotonicMs())) {
        tellError(*line);
    }
}

void PortRecorder::onLinkEvent(const LinkEvent& event) {
    switch (event.kind) {
    case LinkEvent::Kind::Waiting:
        logger_->lineWentAway(kDeviceLostGap);
        tellError(deviceLostText(event.device));
        tellOnline(false);
        break;
    case LinkEvent::Kind::StillAway:
        tellError(deviceStillAwayText(
            event.device,
            static_cast<int>(
                std::chrono::duration_cast<std::chrono::seconds>(port_->longLoss()).count())));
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

void PortRecorder::onPortError(std::exception_ptr error) {
    tellError(errorText(messageOf(error)));
    // A device that does not come back by itself (a kernel name such as
    // ttyUSB0) closed the port: the charge has a gap from here to its end.
    if (opened_ && !port_->isOpen() && !port_->waiting()) {
        logger_->lineWentAway(kDeviceLostGap);
        tellOnline(false);
    }
}

bool PortRecorder::recording() const {
    return port_->isOpen() || port_->waiting();
}

void PortRecorder::tick() {
    logger_->tick();
    if (const auto line = frameErrors_.due(setup_.time->monotonicMs())) {
        tellError(*line);
    }
}

void PortRecorder::stop() {
    try {
        port_->close();
    } catch (const BrevantError& e) {
        tellError(errorText(e.message()));
        try {
            port_->close(); // the trace is lost; the port closes now
        } catch (...) {
        }
    }
    tellChargeEnd(ChargeStop::ProgramExit);
    if (opened_) {
        tellOnline(false);
    }
    logger_->waitForFiles();
    // The last summaries' fate, and the writes that failed, before the end.
    logger_->tick();
}

void PortRecorder::tellChargeEnd(ChargeStop stop) {
    const auto log = logger_->currentLog();
    endingLog_.reset();
    // The summary the log's sidecar got, its last gap included.
    const std::optional<ChargeSummary> ended = logger_->endCharge(stop);
    if (!ended) {
        return;
    }
    const ChargeSummary& summary = *ended;
    // A logged charge is told as ended once the disk has its summary.
    lines_.push_back({false, chargeEndedText(summary),
                      endingLog_ ? endingLog_->sidecar : std::filesystem::path(), summary});
    flushLines();
    publishCharge(summary, log);
}

void PortRecorder::publishCharge(const ChargeSummary& summary,
                                 const std::optional<ChargeLogPaths>& log) {
    if (!setup_.feed) {
        return;
    }
    mqtt::EndedCharge charge;
    charge.port = setup_.label;
    charge.device = device_;
    charge.logFile = log ? log->csv.filename().string() : std::string();
    charge.endUnixTime = static_cast<double>(setup_.log.clock.unixMs()) / 1000.0;
    charge.summary = summary;
    setup_.feed->chargeEnded(charge);
}

void PortRecorder::onSummaryWrite(const SummaryWrite& write) {
    summaryLost_ = summaryLost_ || write.error.has_value();
    const auto line = std::find_if(lines_.begin(), lines_.end(), [&](const Line& l) {
        return !l.awaitedSidecar.empty() && l.awaitedSidecar == write.log.sidecar;
    });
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

void PortRecorder::flushLines() {
    while (!lines_.empty() && lines_.front().awaitedSidecar.empty()) {
        const Line line = std::move(lines_.front());
        lines_.pop_front();
        sink_(line.problem, setup_.label, line.text);
    }
}

} // namespace brevant::record
