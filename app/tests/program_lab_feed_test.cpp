// The window publishes its port to the broker the settings name, as the
// headless recorder does: status once a second, the summary as logged, the
// online flags; a charge the charger completes when it says so, and again at
// its end; and without a broker it runs as before.

#include "chargelog/sidecar.h"
#include "mqtt/lab_feed.h"
#include "program_test_support.h"
#include "testing/event_loop.h"
#include "testing/fake_charger.h"
#include "testing/main_window_controls.h"
#include "testing/manual_time.h"
#include "testing/mosquitto_broker.h"

#include <QPushButton>
#include <nlohmann/json.hpp>

namespace brevant {
namespace {

using nlohmann::json;
using testing::chargeFrame;
using testing::FakeCharger;
using testing::FeedSubscriber;
using testing::MosquittoBroker;
using testing::waitFor;

class ProgramLabFeedTest : public testing_support::ProgramTest {
  protected:
    void brokerInSettings(const std::string& url) {
        testing::writeFile(environment.settingsFile,
                           "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Brevant\\Mqtt]\n\"Url\"=\"" +
                               url + "\"\n");
    }

    std::filesystem::path onlySidecar() const {
        for (const auto& entry : std::filesystem::directory_iterator(root / "charges")) {
            if (entry.path().extension() == ".json") {
                return entry.path();
            }
        }
        return {};
    }

    // Start on the shown window, until the broker has the port online.
    bool startAndSeeOnline(MainWindow& window, const FeedSubscriber& live) const {
        window.show();
        testing::controlsOf(window).startButton->click();
        return waitFor([&] { return live.last(feed + "/COM1/online") == "true"; });
    }

    MosquittoBroker broker{folder.path()};
    const std::string feed = "brevant/" + mqtt::topicLevel(mqtt::machineHostName());
};

TEST_F(ProgramLabFeedTest, TheWindowsPortIsPublishedAndItsChargeSummedUpWhenTheWindowCloses) {
    brokerInSettings(broker.url());
    FeedSubscriber live(broker.port());
    FakeCharger charger(root / "dev" / "serial" / "by-id" / "usb-Charger_Board_0001-if00-port0");
    {
        BrevantProgram program(environment);
        MainWindow& window = program.mainWindow();
        ASSERT_TRUE(startAndSeeOnline(window, live));
        EXPECT_EQ(live.last(feed + "/online"), "true");
        charger.send("I03E8\r");
        int sent = 0;
        // Frames until two statuses came: a second apart at least.
        ASSERT_TRUE(waitFor([&] {
            charger.send(chargeFrame(sent++));
            return live.on(feed + "/COM1/status").size() >= 2;
        }));
        const auto statuses = live.on(feed + "/COM1/status");
        const double first = json::parse(statuses[0].payload)["testTime"];
        const double second = json::parse(statuses[1].payload)["testTime"];
        // The throttle reads the clock a moment after the row took its time,
        // and that moment varies: a bound well above a frame's, below 1 s.
        EXPECT_GE(second - first, 0.9);
        EXPECT_EQ(json::parse(statuses[1].payload)["stateText"], "Rapid");
        EXPECT_TRUE(window.close());
    }
    ASSERT_TRUE(waitFor([&] { return !live.last(feed + "/COM1/charge").empty(); }));
    const json charge = json::parse(live.last(feed + "/COM1/charge"));
    const json sidecar = json::parse(testing::readFile(onlySidecar()));
    EXPECT_EQ(charge["summary"], sidecar["summary"]);
    EXPECT_EQ(charge["summary"]["end"]["kind"], "programExit");
    EXPECT_EQ(live.last(feed + "/COM1/online"), "false");
    // The goodbye is the program's last word, after the charge's summary:
    // the subscriber may not have it yet when the summary is in.
    EXPECT_TRUE(waitFor([&] { return live.last(feed + "/online") == "false"; }))
        << live.last(feed + "/online");
    EXPECT_TRUE(reports.empty()) << reports.front();
}

TEST_F(ProgramLabFeedTest, AChargeTheChargerCompletesIsPublishedThenAndOnceMoreAtItsEnd) {
    brokerInSettings(broker.url());
    FeedSubscriber live(broker.port());
    FakeCharger charger(root / "dev" / "serial" / "by-id" / "usb-Charger_Board_0001-if00-port0");
    const std::string chargeTopic = feed + "/COM1/charge";
    const std::string completed = "\n300010004000100\r"; // "Charge completed"
    {
        BrevantProgram program(environment);
        MainWindow& window = program.mainWindow();
        ASSERT_TRUE(startAndSeeOnline(window, live));
        charger.send("I03E8\r");
        for (int k = 0; k < 4; ++k) {
            charger.send(chargeFrame(k));
        }
        for (int k = 0; k < 3; ++k) {
            charger.send(completed);
        }
        ASSERT_TRUE(waitFor([&] { return !live.on(chargeTopic).empty(); }));
        const json atReport = json::parse(live.last(chargeTopic));
        // Published as soon as the sidecar's write is handed to the disk
        // thread: the file may not hold it yet (or not be there at all).
        EXPECT_TRUE(waitFor([&] {
            const json sidecar = json::parse(testing::readFile(onlySidecar()), nullptr, false);
            // The sidecar the charge's start wrote has no summary yet.
            return sidecar.is_object() && sidecar.contains("summary") &&
                   sidecar["summary"] == atReport["summary"];
        }));
        EXPECT_EQ(atReport["summary"]["final"], false);
        EXPECT_EQ(atReport["summary"]["end"]["kind"], "completed");
        EXPECT_EQ(atReport["summary"]["rows"], 5);
        EXPECT_EQ(atReport["summary"]["atCompletion"]["capacityAh"],
                  atReport["summary"]["capacityAh"]);
        // A top-up, in the same log.
        for (int k = 4; k < 8; ++k) {
            charger.send(chargeFrame(k));
        }
        ASSERT_TRUE(waitFor([&] {
            const ChargeAccumulator* a = program.chargeLogger()->accumulator();
            return a && a->checkpoint().rows == 11;
        }));
        EXPECT_TRUE(window.close());
    }
    // The program's messages reach the broker in the order it sent them: the
    // final summary last, and nothing between the two.
    ASSERT_TRUE(waitFor([&] { return live.on(chargeTopic).size() >= 2; }));
    const auto charges = live.on(chargeTopic);
    ASSERT_EQ(charges.size(), 2u);
    const json atReport = json::parse(charges[0].payload);
    const json atEnd = json::parse(charges[1].payload);
    EXPECT_EQ(atEnd["summary"], json::parse(testing::readFile(onlySidecar()))["summary"]);
    EXPECT_EQ(atEnd["summary"]["final"], true);
    EXPECT_EQ(atEnd["summary"]["end"]["kind"], "completed");
    EXPECT_EQ(atEnd["summary"]["rows"], 11);
    EXPECT_EQ(atEnd["summary"]["atCompletion"], atReport["summary"]["atCompletion"]);
    EXPECT_TRUE(reports.empty()) << reports.front();
}

// The time a charge is published with is the program's clock, the one its
// log and its rows have: not the machine's, which a test does not drive.
TEST_F(ProgramLabFeedTest, AChargesEndIsToldAtTheProgramsClock) {
    testing::ManualTime time;
    environment.time = &time;
    brokerInSettings(broker.url());
    FeedSubscriber live(broker.port());
    FakeCharger charger(root / "dev" / "serial" / "by-id" / "usb-Charger_Board_0001-if00-port0");
    BrevantProgram program(environment);
    MainWindow& window = program.mainWindow();
    ASSERT_TRUE(startAndSeeOnline(window, live));
    charger.send("I03E8\r");
    charger.send(chargeFrame(0));
    time.advance(std::chrono::minutes(5));
    charger.send("\n300010004000100\r"); // "Charge completed"
    ASSERT_TRUE(waitFor([&] { return !live.last(feed + "/COM1/charge").empty(); }));
    const json charge = json::parse(live.last(feed + "/COM1/charge"));
    EXPECT_EQ(charge["time"], mqtt::isoUtcTime(static_cast<double>(time.unixMs()) / 1000.0));
    EXPECT_TRUE(window.close());
}

TEST_F(ProgramLabFeedTest, ABrokerTheSettingsNameWronglyLeavesTheWindowAsItWas) {
    brokerInSettings("tcp://" + std::to_string(broker.port()));
    FeedSubscriber live(broker.port());
    FakeCharger charger(root / "dev" / "serial" / "by-id" / "usb-Charger_Board_0001-if00-port0");
    {
        BrevantProgram program(environment);
        program.mainWindow().show();
        testing::controlsOf(program.mainWindow()).startButton->click();
        charger.send("I03E8\r");
        charger.send(chargeFrame(0));
        ASSERT_TRUE(waitFor([&] {
            const ChargeAccumulator* a = program.chargeLogger()->accumulator();
            return a && a->checkpoint().rows == 1;
        }));
        EXPECT_TRUE(program.mainWindow().close());
    }
    EXPECT_TRUE(reports.empty()) << reports.front();
    // Nothing was published: the broker retained only the test's marker.
    live.publishRetained("brevant/marker", "m");
    FeedSubscriber later(broker.port());
    ASSERT_TRUE(waitFor([&] { return !later.on("brevant/marker").empty(); }));
    EXPECT_EQ(later.messages().size(), 1u) << later.messages().front().topic;
}

} // namespace
} // namespace brevant
