#pragma once
// Where the lab feed hands its messages over: the publisher and its network
// thread in the programs; in a test, a record of what the feed sent.

#include "mqtt/mqtt_outbox.h"

namespace brevant::mqtt {

class FeedPublisher {
  public:
    virtual ~FeedPublisher() = default;

    // A live status: dropped rather than kept when the broker is away long.
    virtual void publishStatus(MqttMessage message) = 0;
    // A message that must arrive: a retained flag, a charge's summary.
    virtual void publishKept(MqttMessage message) = 0;
};

} // namespace brevant::mqtt
