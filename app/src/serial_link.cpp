#include "app/serial_link.h"

#include "seriallink/port_offers.h"

namespace brevant {

SerialLink::SerialLink(PortStore& portStore, DeviceFolders folders,
                       std::filesystem::path traceDirectory, TimeSource& time,
                       FrameHandler onStatusFrame, FrameHandler onStartFrame, ErrorReport report,
                       LinkEventHandler linkEvents)
    : time_(time), ports_(portStore, std::move(folders)),
      extraction_([&time] { return time.monotonicMs(); }) {
    // The handlers run directly from the port's read, on the GUI thread;
    // the port reports what escapes them.
    statusExtractor_ = &extraction_.add(kStatusFrameFormat, std::move(onStatusFrame));
    startExtractor_ = &extraction_.add(kStartFrameFormat, std::move(onStartFrame));
    port_ = std::make_unique<SerialPort>(ports_, extraction_, std::move(traceDirectory), time);
    port_->setErrorReport(std::move(report));
    port_->setLinkEvents(std::move(linkEvents));
}

SerialLink::~SerialLink() = default;

std::int64_t SerialLink::handedFrameAgeMs() const {
    const auto cut = extraction_.cutTimeOfHandedFrame();
    return cut ? time_.monotonicMs() - *cut : 0;
}

std::vector<OfferedPort> SerialLink::offeredPorts() {
    std::vector<OfferedPort> offers;
    for (const PortOffer& offer : brevant::offeredPorts(ports_)) {
        offers.push_back({offer.number, QString::fromStdString(offer.device),
                          QString::fromStdString(offer.problem)});
    }
    return offers;
}

void SerialLink::close() {
    const bool wasOpen = port_->isOpen() || port_->waiting();
    port_->close();
    if (wasOpen && lineClosed_) {
        lineClosed_();
    }
}

void SerialLink::setPortNumber(int number) {
    port_->setPortNumber(number);
}

void SerialLink::open() {
    port_->open();
    if (lineOpened_) {
        lineOpened_(port_->portNumber(), ports_.devicePath(port_->portNumber()).value_or(""));
    }
}

void SerialLink::observeCutFrames(CutFrame observer) {
    if (!observer) {
        extraction_.setCutObserver({});
        return;
    }
    extraction_.setCutObserver(
        [this, observer = std::move(observer)](const FrameExtractor& owner,
                                               std::span<const std::uint8_t> frame) {
            observer(&owner == startExtractor_, frame);
        });
}

void SerialLink::setLineObserver(std::function<void()> closed,
                                 std::function<void(int, const std::string&)> opened) {
    lineClosed_ = std::move(closed);
    lineOpened_ = std::move(opened);
}

void SerialLink::disableStatusExtractor() {
    extraction_.setEnabled(*statusExtractor_, false);
}

} // namespace brevant
