#include "mqtt/lab_link.h"

#include "common/steady_clock.h"

namespace brevant::mqtt {

LabLink::LabLink(const BrokerAddress& broker, const std::string& clientName, MqttReport report)
    : host_(machineHostName()), publisher_(std::make_unique<MqttPublisher>(
                                    labConnection(broker, host_, clientName), std::move(report))),
      feed_(std::make_unique<LabFeed>(*publisher_, host_, steadyClockMilliseconds)) {}

LabLink::~LabLink() = default;

void LabLink::finish(std::chrono::milliseconds patience) {
    if (finished_) {
        return;
    }
    finished_ = true;
    publisher_->finish(recorderOnlineMessage(host_, false), patience);
}

} // namespace brevant::mqtt
