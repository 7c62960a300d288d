#pragma once
// Messages on their way to the broker, handed from the recorder's thread to
// the network thread. Bounded, because the broker may be gone for days:
// live status messages are worth only their newest, so the oldest go first
// once `statusCapacity` wait; a message that must arrive (a charge's
// summary, a retained flag) waits until it is sent, up to `keptCapacity`,
// beyond which the oldest is given up and counted — a recorder that ran out
// of memory would lose the charges themselves.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace brevant::mqtt {

struct MqttMessage {
    std::string topic;
    std::string payload;
    int qos = 0;
    bool retain = false;
    bool operator==(const MqttMessage&) const = default;
};

class MqttOutbox {
  public:
    MqttOutbox(std::size_t statusCapacity, std::size_t keptCapacity);

    // A live message (QoS 0): dropped when the box is full of them.
    void pushStatus(MqttMessage message);
    // A message that must arrive: kept until taken.
    void pushKept(MqttMessage message);

    // The next message to send: the kept ones first, in their order, then
    // the live ones, in theirs.
    std::optional<MqttMessage> take();
    // A kept message that could not be handed over goes back to the front.
    void giveBack(MqttMessage message);

    bool empty() const;
    std::int64_t droppedStatus() const;
    std::int64_t droppedKept() const;

  private:
    const std::size_t statusCapacity_;
    const std::size_t keptCapacity_;
    mutable std::mutex mutex_;
    std::deque<MqttMessage> kept_;
    std::deque<MqttMessage> status_;
    std::int64_t droppedStatus_ = 0;
    std::int64_t droppedKept_ = 0;
};

} // namespace brevant::mqtt
