/*
 * Owns the board's pipeline and passes the port commands on to it. startPipeline has to come
 * before close, setPortNumber, open and disableStatusExtractor; offeredPorts needs only the ports.
 */
#include "app/serial_link.h"

#include "seriallink/port_offers.h"

namespace brevant {

SerialLink::SerialLink(PortStore& portStore, DeviceFolders folders)
    : ports_(portStore, std::move(folders)) {}

SerialLink::~SerialLink() = default;

// The returned reference holds until the next call, which replaces the pipeline.
BoardPipeline& SerialLink::startPipeline(BoardSetup setup, const ChargeParameters& parameters) {
    pipeline_ = std::make_unique<BoardPipeline>(ports_, std::move(setup), parameters);
    return *pipeline_;
}

std::vector<OfferedPort> SerialLink::offeredPorts() {
    std::vector<OfferedPort> offers;
    // The namespace is needed: the bare name would find this member, which takes no argument.
    for (const PortOffer& offer : brevant::offeredPorts(ports_)) {
        offers.push_back({offer.number, QString::fromStdString(offer.device),
                          QString::fromStdString(offer.problem)});
    }
    return offers;
}

void SerialLink::close() {
    pipeline_->close();
}

void SerialLink::setPortNumber(int number) {
    pipeline_->setPortNumber(number);
}

void SerialLink::open() {
    pipeline_->open();
}

void SerialLink::disableStatusExtractor() {
    pipeline_->path().disableStatusFrames();
}

} // namespace brevant
