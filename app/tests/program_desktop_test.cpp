// The whole program tells the desktop of a charge's end, a lost device and a
// silent line, each once, and keeps the machine from suspending while it
// records a charge; against buses of the test's own with stand-ins for the
// notification service and logind.

#include "bus_stand_ins.h"
#include "logbook/logbook.h"
#include "private_bus.h"
#include "program_test_support.h"
#include "store/port_cells.h"
#include "testing/event_loop.h"
#include "testing/fake_charger.h"
#include "testing/main_window_controls.h"

#include <QPushButton>
#include <QRegularExpression>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

namespace brevant {
namespace {

using testing::chargeFrame;
using testing::FakeCharger;
using testing::LoginManagerStandIn;
using testing::NotificationStandIn;
using testing::statusFrame;
using testing::waitFor;

// The program reaches its session and system buses through the addresses
// in the environment, read once, at their first use: they are set before
// main, the daemons behind them start before the first test.
class TestBuses : public ::testing::Environment {
  public:
    // Only named here: listing the tests makes no folder.
    TestBuses()
        : folder_(std::filesystem::temp_directory_path() /
                  ("brevant-buses-" + std::to_string(::getpid()))) {
        ::setenv("DBUS_SESSION_BUS_ADDRESS",
                 ("unix:path=" + (folder_ / "session" / "bus").string()).c_str(), 1);
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS",
                 ("unix:path=" + (folder_ / "system" / "bus").string()).c_str(), 1);
    }
    void SetUp() override {
        std::filesystem::remove_all(folder_); // a folder left by a process of the same id
        session = std::make_unique<testing::PrivateBus>(folder_ / "session");
        system = std::make_unique<testing::PrivateBus>(folder_ / "system");
    }
    void TearDown() override {
        session.reset();
        system.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    std::unique_ptr<testing::PrivateBus> session;
    std::unique_ptr<testing::PrivateBus> system;

  private:
    std::filesystem::path folder_;
};

TestBuses* const buses =
    static_cast<TestBuses*>(::testing::AddGlobalTestEnvironment(new TestBuses));

class ProgramDesktopTest : public testing_support::ProgramTest {
  protected:
    void SetUp() override {
        ProgramTest::SetUp();
        environment.frameSilence = std::chrono::hours(1);
    }

    // A program on COM1 that has seen a charge start and ten frames of it.
    void startCharge(BrevantProgram& program, FakeCharger& charger) {
        program.mainWindow().show();
        testing::controlsOf(program.mainWindow()).startButton->click();
        charger.send("I03E8\r");
        for (int k = 0; k < 10; ++k) {
            charger.send(chargeFrame(k));
        }
    }

    // Reached as a board is, through its by-id link, so that it can be
    // unplugged and come back.
    FakeCharger charger{root / "dev" / "serial" / "by-id" / "usb-Charger_Board_0001-if00-port0"};
    std::unique_ptr<NotificationStandIn> notifications =
        std::make_unique<NotificationStandIn>(buses->session->address());
    std::unique_ptr<LoginManagerStandIn> logind =
        std::make_unique<LoginManagerStandIn>(buses->system->address());
};

TEST_F(ProgramDesktopTest, ACompletedChargeIsToldOnceWithItsCapacityAndLetsSleepGo) {
    BrevantProgram program(environment);
    startCharge(program, charger);
    ASSERT_TRUE(waitFor([&] { return logind->requestCount() == 1; }));
    EXPECT_EQ(logind->requests()[0].arguments,
              (QStringList{"sleep", "Brevant", "Recording a charge", "block"}));
    for (int k = 0; k < 5; ++k) {
        charger.send(statusFrame('3', '0', 0x0100, 0x0040, 0x0010, "0\r"));
    }
    ASSERT_TRUE(waitFor([&] { return logind->released(0); }));
    ASSERT_TRUE(
        waitFor([&] { return program.chargeLogger()->accumulator()->checkpoint().rows == 15; }));
    const auto capacity = std::llround(
        program.chargeLogger()->accumulator()->summary(ChargeStop::ProgramExit).capacityMah);
    // A later event shows the completions repeated after the first were not
    // told.
    charger.unplug();
    ASSERT_TRUE(waitFor([&] { return notifications->received().size() >= 2; }));
    const auto texts = notifications->texts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_TRUE(QString::fromStdString(texts[0]).contains(
        QRegularExpression(QString("^Charge completed: %1 mAh in \\d+ s on COM1$").arg(capacity))))
        << texts[0];
    EXPECT_EQ(texts[1], "Charger device lost: " + charger.stablePath());
    EXPECT_EQ(notifications->received()[0].appName, "Brevant");
    EXPECT_EQ(logind->requestCount(), 1u);
    EXPECT_TRUE(reports.empty()) << reports.front();
    EXPECT_TRUE(program.mainWindow().close());
}

TEST_F(ProgramDesktopTest, AChargeOfACellUnlikeItsEarlierOnesIsToldAtItsCompletion) {
    environment.logbookFile = folder / "logbook.sqlite";
    rememberCell(environment.settingsFile, "COM1", "A17");
    BrevantProgram program(environment);
    startCharge(program, charger);
    ASSERT_TRUE(waitFor([&] {
        const ChargeAccumulator* totals = program.chargeLogger()->accumulator();
        return totals && totals->checkpoint().rows == 10;
    }));
    // The cell's earlier charges, from the same voltage, took a hundred
    // times more.
    {
        Logbook logbook{sqlite::Database(environment.logbookFile)};
        std::vector<IndexedCharge> earlier(6);
        for (std::size_t n = 0; n < earlier.size(); ++n) {
            IndexedCharge& charge = earlier[n];
            charge.uuid = "earlier-" + std::to_string(n);
            charge.log = root / "old" / (std::to_string(n) + ".bdf.csv");
            charge.cell = CellInfo{"A17", std::nullopt, std::nullopt, std::nullopt, std::nullopt};
            charge.startUnixS = static_cast<std::int64_t>(n);
            charge.startTime = "1970-01-01T00:00:0" + std::to_string(n) + "+00:00";
            charge.startVoltageV = program.chargeLogger()->accumulator()->checkpoint().firstVoltage;
            charge.capacityMah = 2000;
            charge.completed = true;
            charge.endText = "completed";
        }
        logbook.put(earlier);
    }
    EXPECT_EQ(testing::controlsOf(program.mainWindow()).cellLabel->text(), "Cell A17");
    for (int k = 0; k < 3; ++k) {
        charger.send(statusFrame('3', '0', 0x0100, 0x0040, 0x0010, "0\r"));
    }
    ASSERT_TRUE(waitFor([&] { return notifications->received().size() >= 2; }));
    // Told as the charger reports it, beside the completion itself.
    std::vector<std::string> texts = notifications->texts();
    std::sort(texts.begin(), texts.end());
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_TRUE(QString::fromStdString(texts[1]).startsWith("Charge completed: ")) << texts[1];
    EXPECT_TRUE(QString::fromStdString(texts[0]).contains(
        QRegularExpression("^Cell A17: \\d+ mAh, below its usual 1960\u20132040 mAh: $")))
        << texts[0];
    EXPECT_TRUE(reports.empty()) << reports.front();
    EXPECT_TRUE(program.mainWindow().close());
}

TEST_F(ProgramDesktopTest, AnErrorCodeIsToldOnceWithItsTextAndLetsSleepGo) {
    BrevantProgram program(environment);
    startCharge(program, charger);
    for (int k = 0; k < 5; ++k) {
        charger.send(statusFrame('4', '3', 0x0100, 0x0040, 0x0010, "0\r"));
    }
    ASSERT_TRUE(waitFor([&] { return logind->released(0); }));
    charger.unplug();
    ASSERT_TRUE(waitFor([&] { return notifications->received().size() >= 2; }));
    EXPECT_EQ(notifications->texts(),
              (std::vector<std::string>{"Charger error: error 3 Activation Timeout Error on COM1",
                                        "Charger device lost: " + charger.stablePath()}));
    EXPECT_TRUE(program.mainWindow().close());
}

TEST_F(ProgramDesktopTest, ALostDeviceAndItsReturnAreToldOnceEach) {
    BrevantProgram program(environment);
    program.mainWindow().show();
    testing::controlsOf(program.mainWindow()).startButton->click();
    charger.send("I03E8\r");
    charger.send(chargeFrame(0));
    ASSERT_TRUE(waitFor([&] { return logind->requestCount() == 1; }));
    charger.unplug();
    ASSERT_TRUE(waitFor([&] { return notifications->received().size() == 1; }));
    charger.plugIn();
    ASSERT_TRUE(waitFor([&] { return notifications->received().size() == 2; }));
    charger.unplug();
    ASSERT_TRUE(waitFor([&] { return notifications->received().size() >= 3; }));
    const std::string device = charger.stablePath();
    EXPECT_EQ(notifications->texts(), (std::vector<std::string>{"Charger device lost: " + device,
                                                                "Charger device back: " + device,
                                                                "Charger device lost: " + device}));
    // The charge goes on across the loss: its lock is kept.
    EXPECT_EQ(logind->requestCount(), 1u);
    EXPECT_FALSE(logind->released(0));
    EXPECT_TRUE(program.mainWindow().close());
}

TEST_F(ProgramDesktopTest, ASilentLineIsToldOncePerSilence) {
    environment.frameSilence = std::chrono::milliseconds(300);
    BrevantProgram program(environment);
    startCharge(program, charger);
    ASSERT_TRUE(waitFor([&] { return notifications->received().size() == 1; }));
    charger.send(chargeFrame(10));
    ASSERT_TRUE(waitFor([&] { return notifications->received().size() >= 2; }));
    // The lost device is told after both silences, and shows no third one
    // came before it.
    charger.unplug();
    ASSERT_TRUE(waitFor([&] { return notifications->received().size() >= 3; }));
    EXPECT_EQ(notifications->texts(),
              (std::vector<std::string>{"No data from the charger: No frame for 0 s on COM1",
                                        "No data from the charger: No frame for 0 s on COM1",
                                        "Charger device lost: " + charger.stablePath()}));
    EXPECT_TRUE(program.mainWindow().close());
}

TEST_F(ProgramDesktopTest, ClosingThePortLetsSleepGoAndANewChargeTakesANewLock) {
    {
        BrevantProgram program(environment);
        startCharge(program, charger);
        ASSERT_TRUE(waitFor([&] { return logind->requestCount() == 1; }));
        // Start closes the line, then opens it again on the same charge.
        testing::controlsOf(program.mainWindow()).startButton->click();
        ASSERT_TRUE(waitFor([&] { return logind->released(0) && logind->requestCount() == 2; }));
        charger.send("I03E8\r");
        ASSERT_TRUE(waitFor([&] { return logind->released(1) && logind->requestCount() == 3; }));
        EXPECT_FALSE(logind->released(2));
        EXPECT_TRUE(program.mainWindow().close());
        ASSERT_TRUE(waitFor([&] { return logind->released(2); }));
    }
    EXPECT_EQ(logind->requestCount(), 3u);
    EXPECT_TRUE(reports.empty()) << reports.front();
}

TEST_F(ProgramDesktopTest, WithoutTheServicesNothingIsToldAndNothingBlocks) {
    notifications.reset();
    logind.reset();
    std::vector<std::string> warnings;
    static std::vector<std::string>* recorded = nullptr;
    recorded = &warnings;
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type == QtWarningMsg && text.startsWith("Brevant:")) {
                recorded->push_back(text.toStdString());
            }
        });
    {
        BrevantProgram program(environment);
        startCharge(program, charger);
        charger.send(statusFrame('3', '0', 0x0100, 0x0040, 0x0010, "0\r"));
        ASSERT_TRUE(waitFor([&] { return !warnings.empty(); }));
        // The services come: the next event reaches them, after the failures.
        notifications = std::make_unique<NotificationStandIn>(buses->session->address());
        charger.unplug();
        ASSERT_TRUE(waitFor([&] { return notifications->received().size() == 1; }));
        ASSERT_TRUE(testing::servePostedEvents());
        EXPECT_TRUE(program.mainWindow().close());
    }
    qInstallMessageHandler(previous);
    EXPECT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(reports.empty()) << reports.front();
}

} // namespace
} // namespace brevant
