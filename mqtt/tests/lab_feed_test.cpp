// The feed's topics and payloads, without a broker.

#include "chargelog/sidecar.h"
#include "mqtt/feed_publisher.h"
#include "mqtt/lab_feed.h"
#include "mqtt/mqtt_publisher.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <nlohmann/json.hpp>
#include <vector>

namespace brevant::mqtt {
namespace {

using nlohmann::json;

// What the feed handed over, each kind in its order.
class RecordedPublisher : public FeedPublisher {
  public:
    void publishStatus(MqttMessage message) override { statuses.push_back(std::move(message)); }
    void publishKept(MqttMessage message) override { kept.push_back(std::move(message)); }

    // Two lists, so that a test can show that one kind stayed empty; how statuses and kept
    // messages were interleaved is not recorded.
    std::vector<MqttMessage> statuses;
    std::vector<MqttMessage> kept;
};

TEST(LabFeedTopics, NamesThatWouldBreakTheLevelsAreMadeSafe) {
    EXPECT_EQ(topicLevel("COM3"), "COM3");
    EXPECT_EQ(topicLevel("ttyUSB0"), "ttyUSB0");
    // A slash would add a topic level, and + and # are MQTT wildcards, which a published topic
    // must not contain. Each such character, and the line break, becomes one underscore, so the
    // length stays the same.
    EXPECT_EQ(topicLevel("a/b+c#d\ne"), "a_b_c_d_e");
    // An empty name still fills its level, so the number of levels in a topic does not depend on
    // the names.
    EXPECT_EQ(topicLevel(""), "_");
    // Host and port are both cleaned before they are joined: the four levels stay four although
    // each name brought a slash of its own. The hyphen is harmless and stays.
    EXPECT_EQ(statusMessage("rack/1", "by-id/x", ChargeRow{}).topic,
              "brevant/rack_1/by-id_x/status");
    // QoS 1 and retained: the broker hands the last flag to whoever subscribes later, which a
    // status (QoS 0, not retained) does without.
    EXPECT_EQ(recorderOnlineMessage("rack1", true),
              (MqttMessage{"brevant/rack1/online", "true", 1, true}));
    EXPECT_EQ(portOnlineMessage("rack1", "COM3", false),
              (MqttMessage{"brevant/rack1/COM3/online", "false", 1, true}));
}

TEST(LabFeedPayloads, AStatusCarriesTheRowAsLoggedWithItsTexts) {
    ChargeRow row;
    row.testTime = 12.5;
    row.unixTime = 1781733600.25; // 2026-06-17T22:00:00.250Z
    row.voltage = 1.42;
    row.current = 0.81;
    row.state = 2;
    row.errorCode = 0;
    row.thermistorVoltage = 1.1;
    row.chargingCapacity = 0.0123;
    row.chargingEnergy = 0.017;
    const MqttMessage message = statusMessage("h", "COM3", row);
    EXPECT_EQ(message.qos, 0);
    EXPECT_FALSE(message.retain);
    const json status = json::parse(message.payload);
    EXPECT_EQ(status["time"], "2026-06-17T22:00:00.250Z");
    EXPECT_EQ(status["port"], "COM3");
    EXPECT_EQ(status["testTime"], 12.5);
    EXPECT_EQ(status["state"], 2);
    EXPECT_EQ(status["stateText"], "Rapid");
    EXPECT_EQ(status["error"], 0);
    EXPECT_EQ(status["errorText"], "No Error");
    // Compared exactly, so the payload must carry enough digits for the parsed number to be the
    // same double as the row's.
    EXPECT_EQ(status["current"], 0.81);
    EXPECT_EQ(status["voltage"], 1.42);
    EXPECT_EQ(status["thermistorVoltage"], 1.1);
    // Capacity and energy go out under names that carry their unit, with the row's value unscaled.
    EXPECT_EQ(status["capacityAh"], 0.0123);
    EXPECT_EQ(status["energyWh"], 0.017);
}

TEST(LabFeedPayloads, WhatDidNotDecodeIsNullNeverANumberMadeUp) {
    ChargeRow row;
    row.state = 9; // a code without a text
    // JSON has no way to write infinity, so a value that is not finite has to become null for the
    // payload to parse at all.
    row.voltage = std::numeric_limits<double>::infinity();
    const json status = json::parse(statusMessage("h", "p", row).payload);
    // Without a known text the code itself is given as a string, so stateText is still filled when
    // state is set.
    EXPECT_EQ(status["stateText"], "9");
    // errorCode and current were never set here: a fresh row's fields come out as null, not as a 0
    // that would read as "No Error" or as a measured 0 A.
    EXPECT_TRUE(status["error"].is_null());
    EXPECT_TRUE(status["errorText"].is_null());
    EXPECT_TRUE(status["voltage"].is_null());
    EXPECT_TRUE(status["current"].is_null());
}

TEST(LabFeedPayloads, AChargeCarriesTheSummaryExactlyAsTheSidecarHoldsIt) {
    EndedCharge charge;
    charge.port = "COM3";
    charge.device = "/dev/ttyUSB0";
    charge.logFile = "2026-12-17_21-00-00_COM3.bdf.csv";
    // Zero is a valid time, the Unix epoch, and must not be taken for a missing one.
    charge.endUnixTime = 0;
    charge.summary.rows = 7;
    charge.summary.capacityAh = 1.234;
    charge.summary.capacityMah = 1234;
    charge.summary.end.kind = ChargeEndKind::ProgramExit;
    // One gap, so that the comparison of the summaries below also covers an entry in that list.
    charge.summary.gaps.push_back({1.0, 2.5, "device lost"});
    const MqttMessage message = chargeMessage("h", charge);
    EXPECT_EQ(message.topic, "brevant/h/COM3/charge");
    EXPECT_EQ(message.qos, 1);
    EXPECT_TRUE(message.retain);
    const json payload = json::parse(message.payload);
    EXPECT_EQ(payload["time"], "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(payload["device"], "/dev/ttyUSB0");
    EXPECT_EQ(payload["log"], charge.logFile);
    // Both sides are parsed first, so spacing and the order of the keys do not count, only the
    // values.
    EXPECT_EQ(payload["summary"], json::parse(chargeSummaryJson(charge.summary)));

    EXPECT_EQ(payload["cell"], nullptr);
    EXPECT_EQ(payload["outliers"], json::array());

    // The same summary written through a whole sidecar must give the same object, so that the feed
    // and the file on disk cannot drift apart.
    ChargeSidecar sidecar;
    sidecar.summary = charge.summary;
    EXPECT_EQ(payload["summary"], json::parse(sidecarJson(sidecar))["summary"]);

    charge.cellId = "A17";
    charge.outliers = {"capacity_mAh", "rapid_s"};
    const json compared = json::parse(chargeMessage("h", charge).payload);
    EXPECT_EQ(compared["cell"], "A17");
    EXPECT_EQ(compared["outliers"], json::array({"capacity_mAh", "rapid_s"}));
}

TEST(LabFeed, SendsAPortsStatusAtMostOnceASecond) {
    RecordedPublisher publisher;
    std::int64_t now = 0;
    // The feed reads its clock through this lambda, which holds `now` by reference: the loop moves
    // the time itself and the test never sleeps.
    LabFeed feed(publisher, "h", [&] { return now; });
    ChargeRow row;
    // For each port, 0 goes out as the first; 400 and 999 come too early; 1000 is exactly one
    // second later and goes; 1500 is only 500 ms after that; 2100 is 1100 ms after it and goes.
    for (const std::int64_t ms : {0, 400, 999, 1000, 1500, 2100}) {
        now = ms;
        // The row carries its own time, so each message sent shows which call it came from.
        row.testTime = static_cast<double>(ms) / 1000.0;
        feed.rowLogged("COM3", row);
        // A second port in the same millisecond: a limit shared between the ports would swallow
        // its status.
        feed.rowLogged("COM4", row);
    }
    EXPECT_TRUE(publisher.kept.empty()) << "a status kept as if it had to arrive";
    std::vector<std::pair<std::string, double>> sent;
    for (const MqttMessage& message : publisher.statuses) {
        sent.emplace_back(message.topic, json::parse(message.payload)["testTime"]);
    }
    const std::vector<std::pair<std::string, double>> expected = {
        {"brevant/h/COM3/status", 0.0}, {"brevant/h/COM4/status", 0.0},
        {"brevant/h/COM3/status", 1.0}, {"brevant/h/COM4/status", 1.0},
        {"brevant/h/COM3/status", 2.1}, {"brevant/h/COM4/status", 2.1},
    };
    EXPECT_EQ(sent, expected);
}

TEST(LabFeed, PortFlagsAndSummariesAreMessagesThatMustArrive) {
    RecordedPublisher publisher;
    // The clock stands still, so all three messages fall into the same instant for the same port;
    // the once-a-second limit must not touch them.
    LabFeed feed(publisher, "h", [] { return std::int64_t{0}; });
    EndedCharge charge;
    charge.port = "COM3";
    feed.portOnline("COM3", true);
    feed.chargeEnded(charge);
    feed.portOnline("COM3", false);
    EXPECT_TRUE(publisher.statuses.empty());
    EXPECT_EQ(publisher.kept, (std::vector<MqttMessage>{portOnlineMessage("h", "COM3", true),
                                                        chargeMessage("h", charge),
                                                        portOnlineMessage("h", "COM3", false)}));
}

TEST(MqttPublisherWithoutABroker, AFinishGivesUpAtItsPatienceKeepingWhatWasNotSent) {
    MqttConnectionSetup setup;
    setup.broker.host = "127.0.0.1";
    // Nothing is expected to listen on this loopback port, so each attempt to connect fails
    // quickly.
    setup.broker.port = 1;
    setup.clientId = "finish-test";
    setup.will = recorderOnlineMessage("h", false);
    // Short against the 300 ms given to finish(), so that several attempts fit in and the single
    // report below means something.
    setup.firstRetry = std::chrono::milliseconds(20);
    std::vector<std::string> reports;
    MqttPublisher publisher(setup, [&](bool problem, const std::string& text) {
        if (problem) {
            reports.push_back(text);
        }
    });
    publisher.publishKept(portOnlineMessage("h", "COM3", false));
    EXPECT_FALSE(
        publisher.finish(recorderOnlineMessage("h", false), std::chrono::milliseconds(300)));
    // The message given to finish() queues behind what was already waiting, and both come back in
    // that order.
    EXPECT_EQ(publisher.takeUnsent(),
              (std::vector<MqttMessage>{portOnlineMessage("h", "COM3", false),
                                        recorderOnlineMessage("h", false)}));
    // Told once, however often it was tried.
    ASSERT_EQ(reports.size(), 1u);
    // rfind() from position 0 matches only at the start; the reason that follows the prefix is
    // left open.
    EXPECT_EQ(reports[0].rfind("MQTT: cannot reach the broker 127.0.0.1:1: ", 0), 0u) << reports[0];
}

} // namespace
} // namespace brevant::mqtt
