// brevant-record publishing to a real Mosquitto broker: each port's status
// at most once a second, each charge's summary retained as its sidecar holds
// it, when the charger completes it and at its end, the recorder's and the
// ports' online flags, the last will when the recorder dies, a broker that
// goes away and comes back, and ports that go on while another's board is
// unplugged.

#include "mqtt/lab_feed.h"
#include "record_program_fixture.h"
#include "testing/mosquitto_broker.h"

#include <nlohmann/json.hpp>

namespace brevant::record {
namespace {

using namespace testing_support;
using nlohmann::json;
using testing::FeedSubscriber;
using testing::MosquittoBroker;
using testing::ReceivedMessage;

// The topic prefix the recorder is expected to use. The test and its child run on the same host,
// so both get the same name.
std::string feedRoot() {
    // Zeroed, and filled to one byte less than its size, so the name ends in a null even if
    // gethostname cuts it short.
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    return "brevant/" + mqtt::topicLevel(name);
}

class RecordMqtt : public RecordProgram {
  protected:
    // Null while the sidecar is not on the disk yet, or has no summary: a
    // summary is published as soon as its write is handed to the disk
    // thread.
    json sidecarSummary(const fs::path& csv) const {
        // With exceptions turned off, a missing or half-written file parses to a discarded value,
        // which is not an object. The result is then null rather than a throw, so waitFor can poll
        // this.
        const json sidecar = json::parse(readFile(sidecarOf(csv)), nullptr, false);
        return sidecar.is_object() && sidecar.contains("summary") ? sidecar["summary"] : json();
    }

    // Built after the base class, whose folder it uses, and destroyed before it.
    MosquittoBroker broker{folder.path()};
    const std::string feed = feedRoot();
};

// Follows one clean run from both sides: a subscriber present from the start sees the messages as
// they come, and one that connects after the end sees what the broker has kept.
TEST_F(RecordMqtt, StatusOnceASecondTheSummaryAsLoggedAndOnlineFlagsAfterACleanEnd) {
    FeedSubscriber live(broker.port());
    const auto sim = charger(3);
    const auto child =
        recorder({"--port", "3", "--log-dir", logs.string(), "--mqtt", broker.url()});
    const std::string status = feed + "/COM3/status";
    // Four messages give three intervals to check below.
    ASSERT_TRUE(waitFor([&] { return live.on(status).size() >= 4; }))
        << readFile(output) << readFile(errors);
    EXPECT_EQ(live.last(feed + "/online"), "true");
    EXPECT_EQ(live.last(feed + "/COM3/online"), "true");

    const auto statuses = live.on(status);
    // Negative means that there is no earlier message to compare with yet.
    double previous = -1;
    for (const ReceivedMessage& m : statuses) {
        const json s = json::parse(m.payload);
        EXPECT_EQ(s["port"], "COM3");
        for (const char* field : {"time", "state", "stateText", "error", "errorText", "current",
                                  "voltage", "thermistorVoltage", "capacityAh", "energyWh"}) {
            EXPECT_TRUE(s.contains(field)) << field << " in " << m.payload;
        }
        EXPECT_TRUE(s["current"].is_number()) << m.payload;
        EXPECT_TRUE(s["stateText"].is_string()) << m.payload;
        // The charge's own clock: a second at least between two of them.
        const double testTime = s["testTime"];
        if (previous >= 0) {
            // The throttle reads the clock a moment after the row took its
            // time, and that moment varies (more so under a sanitizer): a
            // bound well above the frames' 50 ms, below the throttle's 1 s.
            EXPECT_GE(testTime - previous, 0.9) << m.payload;
        }
        previous = testTime;
    }

    EXPECT_EQ(child->stop(SIGTERM), 0) << readFile(errors);
    // The recorder has exited, but its last messages may still be on their way through the broker,
    // hence the wait.
    ASSERT_TRUE(waitFor([&] { return !live.last(feed + "/COM3/charge").empty(); }));
    const json charge = json::parse(live.last(feed + "/COM3/charge"));
    const fs::path csv = logOf("COM3");
    // Compared as parsed JSON, so the published summary must match the sidecar's in every field
    // and value, whatever the layout of the text.
    EXPECT_EQ(charge["summary"], sidecarSummary(csv));
    EXPECT_EQ(charge["summary"]["end"]["kind"], "programExit") << charge.dump();
    EXPECT_EQ(charge["log"], csv.filename().string());
    EXPECT_EQ(charge["device"], *table.devicePath(3));

    // What a dashboard that connects later sees.
    FeedSubscriber later(broker.port());
    // The three kept messages are the recorder's online flag, the port's online flag and the
    // charge.
    ASSERT_TRUE(waitFor([&] { return later.messages().size() >= 3; }));
    EXPECT_EQ(later.last(feed + "/online"), "false");
    EXPECT_EQ(later.last(feed + "/COM3/online"), "false");
    EXPECT_EQ(json::parse(later.last(feed + "/COM3/charge")), charge);
    for (const ReceivedMessage& m : later.messages()) {
        // A broker sets this flag on messages it hands to a new subscriber from its store, so
        // these did not just happen to be sent live.
        EXPECT_TRUE(m.retained) << m.topic;
    }
}

// SIGKILL leaves the process no chance to publish anything, so the "false" must come from the
// broker, which sends the will when the connection drops without a proper goodbye.
TEST_F(RecordMqtt, ARecorderKilledLeavesItsLastWill) {
    FeedSubscriber live(broker.port());
    const auto sim = charger(3);
    const auto child =
        recorder({"--port", "3", "--log-dir", logs.string(), "--mqtt", broker.url()});
    ASSERT_TRUE(waitFor([&] { return live.last(feed + "/online") == "true"; }))
        << readFile(output) << readFile(errors);
    // Messages are counted, since the wait has to be for a new one that comes after the kill.
    const std::size_t before = live.on(feed + "/online").size();
    // A child ended by a signal is reported as 128 plus its number, here 128 + 9 = 137.
    EXPECT_EQ(child->stop(SIGKILL), 128 + SIGKILL);
    ASSERT_TRUE(waitFor([&] { return live.on(feed + "/online").size() > before; }));
    EXPECT_EQ(live.last(feed + "/online"), "false");
}

// Ends one charge and starts another while the broker is down. The summary of the first has to be
// delivered after the reconnection, and both logs must have all their rows. The port is given by
// device path, so its label is the device's name rather than a COM number.
TEST_F(RecordMqtt, ABrokerAwayMidChargeLosesNothingThatMustArrive) {
    testing::FakeCharger board(root / "dev" / "serial" / "by-id" /
                               "usb-Charger_Board_0002-if00-port0");
    const std::string label = "usb-Charger_Board_0002-if00-port0";
    const auto child = recorder(
        {"--device", board.stablePath(), "--log-dir", logs.string(), "--mqtt", broker.url()});
    {
        FeedSubscriber live(broker.port());
        ASSERT_TRUE(waitFor([&] { return live.last(feed + "/" + label + "/online") == "true"; }))
            << readFile(output) << readFile(errors);
        // Begins a charge. Sent a second time further down, it ends that charge and opens a new
        // log.
        board.send("I03E8\r");
        board.send(chargeFrame(0));
        // A status must have arrived before the broker stops, so that the outage falls in the
        // middle of a charge that was being published.
        ASSERT_TRUE(waitFor([&] { return !live.on(feed + "/" + label + "/status").empty(); }))
            << readFile(output);
    }

    broker.stop();
    ASSERT_TRUE(waitFor([&] { return said("- MQTT: lost the broker"); })) << readFile(output);
    // The charge goes on, and ends, while the broker is away.
    for (int k = 1; k < 6; ++k) {
        board.send(chargeFrame(k));
    }
    // The first charge ends here, with no broker to take its summary.
    board.send("I03E8\r");
    for (int k = 0; k < 3; ++k) {
        board.send(chargeFrame(k));
    }
    // Waiting for the second log to fill makes sure that the first charge is over before the
    // broker returns.
    ASSERT_TRUE(waitFor([&] {
        const auto found = logsOf(label);
        return found.size() == 2 && rowsIn(found[1]) >= 3;
    })) << readFile(output);
    const fs::path first = logsOf(label)[0];
    // One frame sent before the outage and five during it.
    EXPECT_EQ(rowsIn(first), 6u);

    broker.start();
    FeedSubscriber back(broker.port());
    const std::string chargeTopic = feed + "/" + label + "/charge";
    ASSERT_TRUE(waitFor([&] { return !back.last(chargeTopic).empty(); })) << readFile(output);
    // The second charge is still running, so the latest message on this topic is the first
    // charge's summary.
    EXPECT_EQ(json::parse(back.last(chargeTopic))["summary"], sidecarSummary(first));
    EXPECT_TRUE(said("- MQTT: connected to 127.0.0.1:" + std::to_string(broker.port())));
    // Live again: the second charge's rows.
    board.send(chargeFrame(3));
    ASSERT_TRUE(waitFor([&] { return !back.on(feed + "/" + label + "/status").empty(); }));
    EXPECT_EQ(child->stop(SIGTERM), 0) << readFile(errors);
    // Three rows from the outage and one after it.
    EXPECT_EQ(rowsIn(logsOf(label)[1]), 4u);
}

// A charge that the charger reports as completed is not yet closed, because a top-up may follow in
// the same log. It is therefore published twice: a provisional summary at the report, and a final
// one when the recorder stops.
TEST_F(RecordMqtt, AChargeTheChargerCompletesIsPublishedThenAndOnceMoreAtItsEnd) {
    testing::FakeCharger board(root / "dev" / "serial" / "by-id" /
                               "usb-Charger_Board_0002-if00-port0");
    const std::string label = "usb-Charger_Board_0002-if00-port0";
    const std::string chargeTopic = feed + "/" + label + "/charge";
    const std::string completed = "\n300010004000100\r"; // "Charge completed"
    FeedSubscriber live(broker.port());
    const auto child = recorder(
        {"--device", board.stablePath(), "--log-dir", logs.string(), "--mqtt", broker.url()});
    ASSERT_TRUE(waitFor([&] { return live.last(feed + "/" + label + "/online") == "true"; }))
        << readFile(output) << readFile(errors);
    board.send("I03E8\r");
    for (int k = 0; k < 4; ++k) {
        board.send(chargeFrame(k));
    }
    for (int k = 0; k < 3; ++k) {
        board.send(completed);
    }
    ASSERT_TRUE(waitFor([&] { return !live.on(chargeTopic).empty(); })) << readFile(output);
    const json atReport = json::parse(live.last(chargeTopic));
    EXPECT_EQ(atReport["summary"]["final"], false);
    EXPECT_EQ(atReport["summary"]["end"]["kind"], "completed");
    // Four charge frames and the first completed frame: the summary is taken at the first report,
    // and the two repeats do not publish another.
    EXPECT_EQ(atReport["summary"]["rows"], 5);
    EXPECT_EQ(atReport["log"], logOf(label).filename().string());
    // The summary can be published before the disk thread has written it, so the sidecar may lag
    // behind.
    EXPECT_TRUE(waitFor([&] { return sidecarSummary(logOf(label)) == atReport["summary"]; }));
    // A top-up, in the same log.
    for (int k = 4; k < 8; ++k) {
        board.send(chargeFrame(k));
    }
    // 4 charge frames, 3 completed frames and 4 more of the top-up make 11 rows. Stopping earlier
    // would leave the final count uncertain.
    ASSERT_TRUE(waitFor([&] { return logged(label, 11); })) << readFile(output);

    EXPECT_EQ(child->stop(SIGTERM), 0) << readFile(errors);
    // The recorder's messages reach the broker in the order it sent them:
    // the final summary last, and nothing between the two.
    ASSERT_TRUE(waitFor([&] { return live.on(chargeTopic).size() >= 2; }));
    const auto charges = live.on(chargeTopic);
    // The top-up publishes no summary of its own.
    ASSERT_EQ(charges.size(), 2u);
    const json atEnd = json::parse(charges[1].payload);
    EXPECT_EQ(atEnd["summary"], sidecarSummary(logOf(label)));
    EXPECT_EQ(atEnd["summary"]["final"], true);
    // SIGTERM ended the recording, but the charger had completed the charge before that, so the
    // kind is not programExit.
    EXPECT_EQ(atEnd["summary"]["end"]["kind"], "completed");
    EXPECT_EQ(atEnd["summary"]["rows"], 11);
    // The figures taken at completion must survive the top-up unchanged, although the row count
    // has grown from 5 to 11.
    EXPECT_EQ(atEnd["summary"]["atCompletion"], atReport["summary"]["atCompletion"]);
    EXPECT_EQ(logsOf(label).size(), 1u);
}

TEST_F(RecordMqtt, ThreePortsAtOnceGoOnWhileOneBoardIsUnplugged) {
    FeedSubscriber live(broker.port());
    const auto com3 = charger(3);
    // Unplugged once after 1.5 s and for an hour, so the board does not come back within the test.
    const auto com4 =
        charger(4, {"--unplug-every", "1.5", "--unplug-for", "3600", "--unplugs", "1"});
    const auto com5 = charger(5);
    const auto child = recorder({"--port", "3", "--port", "4", "--port", "5", "--log-dir",
                                 logs.string(), "--mqtt", broker.url()});
    ASSERT_TRUE(waitFor([&] { return live.last(feed + "/COM4/online") == "false"; }))
        << readFile(output) << readFile(errors);
    const auto afterUnplug = [&](const std::string& port) {
        return live.on(feed + "/" + port + "/status").size();
    };
    // These counts are taken once COM4 is known to be offline; the checks below measure from here.
    const std::size_t com3Then = afterUnplug("COM3");
    const std::size_t com5Then = afterUnplug("COM5");
    const std::size_t com4Then = afterUnplug("COM4");
    const std::size_t rows3 = rowsIn(logOf("COM3"));
    const std::size_t rows5 = rowsIn(logOf("COM5"));
    // With at most one status a second, two more from each port show that both kept recording for
    // about a second or longer after the unplugging.
    ASSERT_TRUE(waitFor([&] {
        return afterUnplug("COM3") >= com3Then + 2 && afterUnplug("COM5") >= com5Then + 2;
    })) << readFile(output);
    EXPECT_EQ(afterUnplug("COM4"), com4Then);
    EXPECT_GT(rowsIn(logOf("COM3")), rows3);
    EXPECT_GT(rowsIn(logOf("COM5")), rows5);
    EXPECT_EQ(live.last(feed + "/COM3/online"), "true");
    EXPECT_EQ(live.last(feed + "/COM5/online"), "true");

    // COM4 has to publish its summary as well, though its board is still away when the recorder
    // stops.
    EXPECT_EQ(child->stop(SIGTERM), 0) << readFile(errors);
    for (const std::string port : {"COM3", "COM4", "COM5"}) {
        ASSERT_TRUE(waitFor([&] { return !live.last(feed + "/" + port + "/charge").empty(); }))
            << port;
        EXPECT_EQ(json::parse(live.last(feed + "/" + port + "/charge"))["summary"],
                  sidecarSummary(logOf(port)))
            << port;
        // Published after the summary: it may reach the subscriber later.
        EXPECT_TRUE(waitFor([&] { return live.last(feed + "/" + port + "/online") == "false"; }))
            << port << ": " << live.last(feed + "/" + port + "/online");
    }
}

// No charger is set up, as each case must be refused for its options alone. The password file does
// not exist in the cases that name it, so the messages also show the order of the checks: a
// missing user name, or a missing --mqtt, is reported before the file is looked at.
TEST_F(RecordMqtt, AnUnusableBrokerAddressOrPasswordFileStopsTheRunWithTheReason) {
    const struct {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{"--mqtt", "tcp://broker"}, "brevant-record: the MQTT broker must be given as"},
        {{"--mqtt", "mqtt://127.0.0.1", "--mqtt-password-file", (folder / "none").string()},
         "brevant-record: a password needs a user name"},
        {{"--mqtt", "mqtt://u@127.0.0.1", "--mqtt-password-file", (folder / "none").string()},
         "brevant-record: cannot read the MQTT password file " + (folder / "none").string()},
        {{"--mqtt-password-file", (folder / "none").string()},
         "brevant-record: --mqtt-password-file needs --mqtt"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"--port", "3", "--log-dir", logs.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(recorder(args)->exitStatus(), 2);
        // rfind from position 0 can match just at the start, so the reason must be the first thing
        // in the standard error.
        EXPECT_EQ(readFile(errors).rfind(c.error, 0), 0u) << readFile(errors);
    }
}

} // namespace
} // namespace brevant::record
