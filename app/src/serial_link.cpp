#include "app/serial_link.h"

#include "common/steady_clock.h"

namespace brevant {

SerialLink::SerialLink(PortStore& portStore, DeviceFolders folders,
                       std::filesystem::path traceDirectory, FrameHandler onStatusFrame,
                       FrameHandler onStartFrame, ErrorReport report)
    : ports_(portStore, std::move(folders)), extraction_(steadyClockMilliseconds) {
    // The serial port cuts frames on the GUI thread, so a handler normally
    // runs right there; handOff() keeps it on the GUI thread and inside the
    // error boundary whichever thread extraction is called from.
    auto viaGui = [this](FrameHandler handler) {
        return [this, handler = std::move(handler)](const void* Sender, const std::uint8_t* Data,
                                                    std::int32_t Size) {
            port_->handOff([&] { handler(Sender, Data, Size); });
        };
    };
    ApdDataPacket1_ = &extraction_.add(kApdDataPacket1, viaGui(std::move(onStatusFrame)));
    ApdDataPacket2_ = &extraction_.add(kApdDataPacket2, viaGui(std::move(onStartFrame)));
    port_ = std::make_unique<SerialPort>(ports_, extraction_, std::move(traceDirectory));
    port_->setErrorReport(std::move(report));
}

SerialLink::~SerialLink() = default;

bool SerialLink::probe(int number) { return port_->probe(number); }

QString SerialLink::deviceOf(int number) const {
    auto path = ports_.devicePath(number);
    return path ? QString::fromStdString(*path) : QString();
}

void SerialLink::close() { port_->close(); }

void SerialLink::setComNumber(int number) { port_->setComNumber(number); }

void SerialLink::open() { port_->open(); }

void SerialLink::disableStatusExtractor() { extraction_.setEnabled(*ApdDataPacket1_, false); }

} // namespace brevant
