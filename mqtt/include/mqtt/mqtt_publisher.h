#pragma once
// The connection to a lab's MQTT broker, on a network thread of its own:
// name lookups, connecting, TLS and the broker's silences never hold up the
// thread that reads the serial lines, which only hands messages over.
//
// The broker may be down or go away, stay silent, or send what a broker
// should not: the thread tries again after 1 s, then after twice as long
// each time up to a minute. A plain connection is MQTT 5, to ask the broker
// for small packets. A message that must arrive
// is kept until the broker has acknowledged it; one that was in flight when
// the connection broke is sent again on the next one (the broker may then
// see it twice: such messages are retained states and summaries, the same
// each time). Each connection is a fresh client, so nothing of a broken one
// is sent twice by the library behind our back.

#include "mqtt/broker_address.h"
#include "mqtt/feed_publisher.h"
#include "mqtt/mqtt_outbox.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace brevant::mqtt {

struct MqttConnectionSetup {
    BrokerAddress broker;
    std::string clientId;
    // Said by the broker when the connection dies without a goodbye.
    MqttMessage will;
    // Sent first on every connection (the recorder's "online").
    std::optional<MqttMessage> greeting;
    std::chrono::seconds keepAlive{30};
    // How long the broker may take to accept a connection, or to complete
    // a packet it has begun, before the connection is given up.
    std::chrono::milliseconds answerTimeout{10000};
    std::chrono::milliseconds firstRetry{1000};
    std::chrono::milliseconds longestRetry{60000};
    std::size_t statusCapacity = 256;
    std::size_t keptCapacity = 10000;
};

// How the connection goes: `problem` for a broker that cannot be reached or
// is lost, not for its return. Called on the network thread.
using MqttReport = std::function<void(bool problem, const std::string& text)>;

class MqttPublisher : public FeedPublisher {
  public:
    MqttPublisher(MqttConnectionSetup setup, MqttReport report);
    // Without finish(): the connection is dropped, as a crash would (the
    // broker then tells the will).
    ~MqttPublisher() override;
    MqttPublisher(const MqttPublisher&) = delete;
    MqttPublisher& operator=(const MqttPublisher&) = delete;

    void publishStatus(MqttMessage message) override;
    void publishKept(MqttMessage message) override;

    // The clean end: sends what waits, then `farewell`, waits up to
    // `patience` for the broker to acknowledge them all, and says goodbye
    // (no will). True when everything was acknowledged.
    bool finish(MqttMessage farewell, std::chrono::milliseconds patience);

    bool connected() const { return connected_; }
    // What a finish that gave up left unsent, in the order it would have
    // gone. Only once finish() has returned: until then the network thread
    // takes from the same messages.
    std::vector<MqttMessage> takeUnsent();

  private:
    struct Connection;

    void run();
    bool connect(Connection& connection);
    // Waits a little for the socket and does what it allows; a libmosquitto
    // result.
    int serviceNetwork(Connection& connection);
    void checkAnswers(Connection& connection) const;
    void sendWaiting(Connection& connection);
    void dropConnection(std::unique_ptr<Connection>& connection);
    void waitBeforeRetry(std::chrono::steady_clock::time_point until);
    bool giveUp() const;

    MqttConnectionSetup setup_;
    MqttReport report_;
    MqttOutbox outbox_;
    std::atomic<bool> connected_{false};
    std::atomic<bool> finishing_{false};
    std::atomic<bool> quit_{false};
    std::chrono::steady_clock::time_point finishBy_;
    std::atomic<bool> allAcknowledged_{false};
    mutable std::mutex wakeMutex_;
    std::condition_variable wake_;
    std::thread thread_;
};

} // namespace brevant::mqtt
