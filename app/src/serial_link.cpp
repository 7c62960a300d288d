#include "app/serial_link.h"

#include "common/steady_clock.h"

namespace brevant {

SerialLink::SerialLink(PortStore& portStore, DeviceFolders folders,
                       std::filesystem::path traceDirectory, FrameHandler onStatusFrame,
                       FrameHandler onStartFrame, ErrorReport report)
    : ports_(portStore, std::move(folders)), extraction_(steadyClockMilliseconds) {
    // The handlers run directly from the port's read, on the GUI thread;
    // the port reports what escapes them.
    statusExtractor_ = &extraction_.add(kStatusFrameFormat, std::move(onStatusFrame));
    startExtractor_ = &extraction_.add(kStartFrameFormat, std::move(onStartFrame));
    port_ = std::make_unique<SerialPort>(ports_, extraction_, std::move(traceDirectory));
    port_->setErrorReport(std::move(report));
}

SerialLink::~SerialLink() = default;

bool SerialLink::probe(int number) {
    return port_->probe(number);
}

QString SerialLink::deviceOf(int number) const {
    auto path = ports_.devicePath(number);
    return path ? QString::fromStdString(*path) : QString();
}

void SerialLink::close() {
    port_->close();
}

void SerialLink::setPortNumber(int number) {
    port_->setPortNumber(number);
}

void SerialLink::open() {
    port_->open();
}

void SerialLink::disableStatusExtractor() {
    extraction_.setEnabled(*statusExtractor_, false);
}

} // namespace brevant
