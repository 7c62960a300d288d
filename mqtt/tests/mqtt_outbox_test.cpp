// The outbox while the broker is away: live messages keep only the newest,
// messages that must arrive keep their order and come first.

#include "mqtt/mqtt_outbox.h"

#include <gtest/gtest.h>
#include <vector>

namespace brevant::mqtt {
namespace {

// The topic is the same throughout, as the tests tell messages apart by their payload; a QoS above
// 0 also sets retain, as for the feed's kept messages.
MqttMessage message(const std::string& text, int qos = 0) {
    return {"t", text, qos, qos > 0};
}

std::vector<std::string> drain(MqttOutbox& box) {
    std::vector<std::string> payloads;
    while (auto m = box.take()) {
        payloads.push_back(m->payload);
    }
    return payloads;
}

TEST(MqttOutbox, DropsTheOldestStatusKeepsEveryKeptMessageAndSendsThoseFirst) {
    // The first bound is for statuses, the second for kept messages. Five statuses into three
    // places push out s1 and s2.
    MqttOutbox box(3, 100);
    for (int i = 1; i <= 5; ++i) {
        box.pushStatus(message("s" + std::to_string(i)));
    }
    box.pushKept(message("k1", 1));
    box.pushKept(message("k2", 1));
    EXPECT_EQ(box.droppedStatus(), 2);
    EXPECT_EQ(drain(box), (std::vector<std::string>{"k1", "k2", "s3", "s4", "s5"}));
    EXPECT_TRUE(box.empty());
}

TEST(MqttOutbox, AMessageGivenBackGoesOutAgainBeforeTheRest) {
    MqttOutbox box(3, 100);
    box.pushKept(message("k2", 1));
    box.pushStatus(message("s1"));
    // k1 goes to the front, ahead of k2, which was already queued: a message that was taken but
    // not delivered keeps its place in the order.
    box.giveBack(message("k1", 1));
    EXPECT_EQ(drain(box), (std::vector<std::string>{"k1", "k2", "s1"}));
}

TEST(MqttOutbox, BeyondItsBoundTheOldestKeptMessageIsGivenUpAndCounted) {
    MqttOutbox box(3, 2);
    box.pushKept(message("k1", 1));
    box.pushKept(message("k2", 1));
    // The third message exceeds the bound of two, so k1 makes room and the newest stay.
    box.pushKept(message("k3", 1));
    EXPECT_EQ(box.droppedKept(), 1);
    EXPECT_EQ(drain(box), (std::vector<std::string>{"k2", "k3"}));
}

} // namespace
} // namespace brevant::mqtt
