// A broker that stays silent or sends what no broker should: the feed says
// what happened, lets the connection go, and tries again.

#include "fake_broker.h"
#include "mqtt/lab_feed.h"
#include "mqtt/mqtt_publisher.h"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <vector>

namespace brevant::mqtt {
namespace {

using namespace std::chrono_literals;
using testing::FakeBroker;
using testing::kConnackAccepted;

// Only guards against a hang; every wait ends at an event long before.
constexpr auto kHangLimit = 20s;

class Problems {
  public:
    MqttReport report() {
        return [this](bool problem, const std::string& text) {
            if (problem) {
                const std::lock_guard lock(mutex_);
                texts_.push_back(text);
            }
        };
    }
    std::vector<std::string> texts() const {
        const std::lock_guard lock(mutex_);
        return texts_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> texts_;
};

MqttConnectionSetup setupFor(const FakeBroker& broker) {
    MqttConnectionSetup setup;
    setup.broker.host = "127.0.0.1";
    setup.broker.port = broker.port();
    setup.clientId = "misbehaving-broker-test";
    setup.will = recorderOnlineMessage("h", false);
    setup.firstRetry = 20ms;
    setup.answerTimeout = 300ms;
    return setup;
}

struct Misbehaviour {
    const char* what;
    std::string answer; // to the client's CONNECT
    const char* told;
};

TEST(MisbehavingBroker, IsToldWhatItDidAndTriedAgain) {
    const Misbehaviour cases[] = {
        {"a header declaring 268 MB after CONNACK",
         kConnackAccepted + std::string("\x40\xFF\xFF\xFF\x7F", 5),
         "the broker began a packet of 268435460 bytes, more than the 65536 asked for"},
        {"a PUBLISH, although nothing was subscribed to, after CONNACK",
         kConnackAccepted + std::string("\x30\x07\x00\x01t{}xyz", 9),
         "the broker sent data that is not MQTT (0x30 where a packet should begin)"},
        {"text after CONNACK", kConnackAccepted + "hello, garbage\r\n",
         "the broker sent data that is not MQTT (0x68 where a packet should begin)"},
        {"a packet begun after CONNACK and never finished",
         kConnackAccepted + std::string("\x40\x03\x00", 3),
         "the broker sent part of a packet and nothing more in 300 ms"},
        {"a length that does not end",
         kConnackAccepted + std::string("\x40\xFF\xFF\xFF\xFF\x01", 6),
         "the broker sent data that is not MQTT (a packet length of more than four bytes)"},
        {"a CONNACK with a property MQTT does not have",
         std::string("\x20\x05\x00\x00\x02\x7F\x00", 7),
         "the broker sent data that is not MQTT (an unknown property 0x7F)"},
        {"a PUBACK whose reason string runs past the packet",
         kConnackAccepted + std::string("\x40\x07\x00\x01\x00\x03\x1F\x00\x09", 9),
         "the broker sent data that is not MQTT (a property longer than its packet)"},
        {"no answer to CONNECT", "", "no answer from the broker in 300 ms"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeBroker broker(c.answer);
        Problems problems;
        MqttPublisher publisher(setupFor(broker), problems.report());
        EXPECT_TRUE(broker.waitForConnections(2, kHangLimit)) << "not tried again";
        const std::vector<std::string> told = problems.texts();
        const std::string first = told.empty() ? std::string() : told.front();
        EXPECT_NE(first.find(c.told), std::string::npos) << first;
        EXPECT_NE(first.find("trying again"), std::string::npos) << first;
    }
}

// The library reads as many packets per call as messages are in flight: with
// more than one, a second packet would be read without a look at it.
TEST(MisbehavingBroker, OnAPlainConnectionSeesOneMessageThatMustArriveInFlightAtATime) {
    FakeBroker broker(kConnackAccepted); // and never an acknowledgement
    Problems problems;
    MqttPublisher publisher(setupFor(broker), problems.report());
    publisher.publishKept(portOnlineMessage("h", "COM3", true));
    publisher.publishKept(portOnlineMessage("h", "COM4", true));
    EXPECT_FALSE(publisher.finish(recorderOnlineMessage("h", false), 300ms));
    // Given up: the connection's end comes after all it sent.
    ASSERT_TRUE(broker.waitForHangUps(1, kHangLimit));
    const std::vector<unsigned char> packets = broker.laterPackets();
    const auto publishes = std::count_if(packets.begin(), packets.end(),
                                         [](unsigned char b) { return (b & 0xF0) == 0x30; });
    EXPECT_EQ(publishes, 1);
}

// The remaining length and then the properties of a CONNECT, as the feed
// sends it.
struct ConnectSeen {
    int protocolLevel = 0;
    std::optional<std::uint32_t> maximumPacketSize;
};

std::size_t readLength(const std::string& bytes, std::size_t& at) {
    std::size_t value = 0;
    std::size_t scale = 1;
    for (;;) {
        const auto byte = static_cast<unsigned char>(bytes.at(at++));
        value += (byte & 0x7FU) * scale;
        scale *= 128;
        if ((byte & 0x80U) == 0) {
            return value;
        }
    }
}

ConnectSeen readConnect(const std::string& bytes) {
    ConnectSeen seen;
    std::size_t at = 1;
    readLength(bytes, at);
    at += 2 + 4; // "MQTT" and its length
    seen.protocolLevel = static_cast<unsigned char>(bytes.at(at));
    at += 1 + 1 + 2; // level, flags, keep-alive
    const std::size_t end = readLength(bytes, at) + at;
    while (at < end) {
        const auto id = static_cast<unsigned char>(bytes.at(at++));
        std::size_t size = 0;
        switch (id) {
        case 0x17: // request problem information
        case 0x19: // request response information
            size = 1;
            break;
        case 0x21: // receive maximum
        case 0x22: // topic alias maximum
            size = 2;
            break;
        case 0x11: // session expiry interval
        case 0x27: // maximum packet size
            size = 4;
            break;
        default:
            ADD_FAILURE() << "an unexpected CONNECT property " << int(id);
            return seen;
        }
        if (id == 0x27) {
            std::uint32_t value = 0;
            for (std::size_t i = 0; i < 4; ++i) {
                value = value << 8 | static_cast<unsigned char>(bytes.at(at + i));
            }
            seen.maximumPacketSize = value;
        }
        at += size;
    }
    return seen;
}

TEST(MisbehavingBroker, IsAskedInConnectForPacketsOf64KiBAtMost) {
    FakeBroker broker("");
    Problems problems;
    MqttPublisher publisher(setupFor(broker), problems.report());
    const ConnectSeen seen = readConnect(broker.firstConnect(kHangLimit));
    EXPECT_EQ(seen.protocolLevel, 5);
    EXPECT_EQ(seen.maximumPacketSize, 65536u);
}

} // namespace
} // namespace brevant::mqtt
