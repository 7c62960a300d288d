#include "pipeline/board_pipeline.h"

#include "chargelog/log_naming.h"
#include "common/errors.h"

#include <chrono>

namespace brevant {

BoardPipeline::BoardPipeline(PortTable& ports, BoardSetup setup, const ChargeParameters& parameters)
    : ports_(ports), label_(std::move(setup.label)), path_(setup.path, parameters) {
    TimeSource& time = *setup.path.time;
    path_.catchFrameFailures(!setup.holdFramesOnFailure);
    port_ = std::make_unique<SerialPort>(ports_, path_.extraction(),
                                         std::move(setup.traceDirectory), time);
    port_->setPortNumber(setup.portNumber);
    port_->setErrorReport([this](std::exception_ptr error) { onPortError(error); });
    port_->setLinkEvents([this](const LinkEvent& event) { onLinkEvent(event); });
    port_->setDroppedFramesReport([this](std::uint64_t count) {
        path_.tellObservers([&](BoardObserver& o) { o.framesLeftOut(count); });
    });
    if (setup.holdFramesOnFailure) {
        port_->setFrameFailureReport([this](std::exception_ptr error) {
            path_.tellObservers([&](BoardObserver& o) { o.frameFailed(error); });
        });
    }
    second_ = time.timer([this] { secondPassed(); });
    second_->start(std::chrono::seconds(1));
}

BoardPipeline::~BoardPipeline() {
    // The port first: no frame may reach a path that is going.
    second_.reset();
    port_.reset();
}

std::string BoardPipeline::label() const {
    return label_.empty() ? portLabel(port_->portNumber()) : label_;
}

void BoardPipeline::open() {
    const std::string device = ports_.devicePath(port_->portNumber()).value_or("");
    port_->open();
    opened_ = true;
    const std::string name = label();
    path_.logger().setPort(name, device);
    path_.tellObservers([&](BoardObserver& o) { o.lineOpened(name, device); });
}

void BoardPipeline::close() {
    const bool wasOpen = recording();
    port_->close();
    opened_ = false;
    if (wasOpen) {
        path_.logger().lineWentAway(kLineClosedGap);
        path_.tellObservers([](BoardObserver& o) { o.lineClosed(); });
    }
}

void BoardPipeline::finish() {
    try {
        port_->close();
    } catch (const BrevantError&) {
        const std::exception_ptr error = std::current_exception();
        path_.tellObservers([&](BoardObserver& o) { o.portFailed(error); });
        try {
            port_->close(); // the trace is lost; the port closes now
        } catch (...) {
        }
    }
    opened_ = false;
    path_.logger().endCharge(ChargeStop::ProgramExit);
    path_.logger().waitForFiles();
    // The last summaries' fate, and the writes that failed, before the end.
    path_.logger().tick();
}

void BoardPipeline::onLinkEvent(const LinkEvent& event) {
    if (event.kind == LinkEvent::Kind::Waiting) {
        path_.logger().lineWentAway(kDeviceLostGap);
    }
    path_.tellObservers([&](BoardObserver& o) { o.linkEvent(event); });
}

void BoardPipeline::onPortError(std::exception_ptr error) {
    // A device that does not come back by itself (a kernel name such as
    // ttyUSB0) closed the port: the charge has a gap from here to its end.
    if (opened_ && !recording()) {
        opened_ = false;
        path_.logger().lineWentAway(kDeviceLostGap);
    }
    path_.tellObservers([&](BoardObserver& o) { o.portFailed(error); });
}

void BoardPipeline::secondPassed() {
    path_.logger().tick();
    path_.tellObservers([](BoardObserver& o) { o.secondPassed(); });
}

} // namespace brevant
