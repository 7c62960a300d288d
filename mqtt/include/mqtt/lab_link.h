#pragma once
// A program's link to the lab's broker: the publisher's network thread and
// the feed on it, under this machine's host name. The window and
// brevant-record make it the same way; only the client's name and where
// its reports go differ.

#include "mqtt/broker_address.h"
#include "mqtt/lab_feed.h"
#include "mqtt/mqtt_publisher.h"

#include <chrono>
#include <memory>
#include <string>

namespace brevant::mqtt {

class LabLink {
  public:
    // `clientName` starts the client id ("brevant", "brevant-record").
    LabLink(const BrokerAddress& broker, const std::string& clientName, MqttReport report);
    // Without finish(): the connection is dropped and the broker tells the
    // recorder's last will.
    ~LabLink();
    LabLink(const LabLink&) = delete;
    LabLink& operator=(const LabLink&) = delete;

    LabFeed& feed() { return *feed_; }
    const std::string& host() const { return host_; }

    // The clean end, once: what waits, then the recorder's online flag
    // false, waiting up to `patience` for the broker to take them.
    void finish(std::chrono::milliseconds patience);

  private:
    std::string host_;
    std::unique_ptr<MqttPublisher> publisher_;
    std::unique_ptr<LabFeed> feed_;
    bool finished_ = false;
};

} // namespace brevant::mqtt
