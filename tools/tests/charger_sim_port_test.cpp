// The simulated charger against the serial port: it pins its
// pseudo-terminal in the port table, notices the open and sends a charge.

#include "charger/frame_fields.h"
#include "charger/measurement.h"
#include "common/errors.h"
#include "common/steady_clock.h"
#include "seriallink/frame_extraction.h"
#include "seriallink/port_table.h"
#include "seriallink/serial_port.h"
#include "store/registry_port_store.h"
#include "testing/charger_sim_process.h"
#include "testing/error_message.h"
#include "testing/event_loop.h"
#include "testing/temp_folder.h"

#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace brevant {
namespace {

using testing::ChargerSimProcess;
using testing::messageOf;
using testing::TempFolder;
using testing::waitFor;

constexpr int kPort = 7;

// XDG_CONFIG_HOME as it was before the test, checked once everything the
// test set up is gone: no later test may find this test's settings folder.
class ConfigHomeKept {
  public:
    ConfigHomeKept() : before_(current()) {}
    ~ConfigHomeKept() { EXPECT_EQ(current(), before_) << "XDG_CONFIG_HOME was left changed"; }
    ConfigHomeKept(const ConfigHomeKept&) = delete;
    ConfigHomeKept& operator=(const ConfigHomeKept&) = delete;

  private:
    static std::optional<std::string> current() {
        const char* value = std::getenv("XDG_CONFIG_HOME");
        return value ? std::optional<std::string>(value) : std::nullopt;
    }
    std::optional<std::string> before_;
};

struct Received {
    int state;
    double current;
    double voltage;
};

class ChargerSimTest : public ::testing::TestWithParam<double> {
  protected:
    ChargerSimTest() {
        testing::ensureCoreApplication();
        extraction.add(kStatusFrameFormat, [this](std::span<const std::uint8_t> frame) {
            const std::uint8_t* data = frame.data();
            const auto size = static_cast<std::int32_t>(frame.size());
            if (size < status_frame::kDecodedSize) {
                return; // cut short by a CR: nothing to plot
            }
            const auto params = defaultChargeParameters();
            const int state = *decodeHexField(data, size, status_frame::kStateCode, 1);
            const double current =
                convertCurrent(*decodeHexField(data, size, status_frame::kCurrentCode, 4), params)
                    .I;
            const double voltage = convertBatteryVoltage(
                *decodeHexField(data, size, status_frame::kVoltageCode, 4), correction, params);
            frames.push_back({state, current, voltage});
        });
        extraction.add(kStartFrameFormat, [this](std::span<const std::uint8_t> frame) {
            const auto size = static_cast<std::int32_t>(frame.size());
            const std::uint8_t* data = frame.data();
            correction =
                startVoltageCorrection(*decodeHexField(data, size, start_frame::kVoltageCode, 4),
                                       defaultChargeParameters());
            ++starts;
        });
        port.setErrorReport([this](std::exception_ptr e) { reports.push_back(messageOf(e)); });
    }

    ConfigHomeKept configHomeKept;
    // Also the simulator's settings folder: it finds its port table there,
    // through XDG_CONFIG_HOME, which the folder sets for its life only.
    TempFolder folder;
    RegistryPortStore store{folder.settingsFile()};
    PortTable table{store, DeviceFolders{folder / "dev", folder / "sys"}};
    FrameExtraction extraction{steadyClockMilliseconds};
    SerialPort port{table, extraction, folder.path()};
    std::vector<Received> frames;
    std::vector<std::string> reports;
    double correction = 0;
    int starts = 0;
};

TEST_P(ChargerSimTest, SendsAChargeToTheOpenedPortAndRemovesItsPortWhenStopped) {
    const double faults = GetParam();
    store.writePort(kPort, "/dev/ttyUSB-of-the-user");
    ChargerSimProcess sim({"--port", std::to_string(kPort), "--rate", "200", "--speed", "400",
                           "--seed", "11", "--faults", std::to_string(faults)});
    ASSERT_TRUE(sim.started());
    ASSERT_TRUE(waitFor([&] {
        const auto path = table.devicePath(kPort);
        return path && path->rfind("/dev/pts/", 0) == 0;
    }));
    // The listing's probe is a brief open the simulator must not answer.
    EXPECT_TRUE(port.probe(kPort));

    port.setPortNumber(kPort);
    port.open();
    ASSERT_TRUE(waitFor([&] { return frames.size() >= 200; }));
    port.close();

    EXPECT_EQ(starts, 1);
    EXPECT_LT(std::abs(correction), 0.001);
    int lastState = 0;
    for (const auto& f : frames) {
        EXPECT_GE(f.state, lastState);
        EXPECT_LE(f.state, 3);
        lastState = f.state;
        EXPECT_GE(f.current, 0);
        EXPECT_LE(f.current, 0.61);
        EXPECT_GE(f.voltage, 2.6);
        EXPECT_LE(f.voltage, 4.21);
    }
    EXPECT_GE(lastState, 2); // 200 frames at 400× reach the rapid charge
    if (faults == 0) {
        EXPECT_TRUE(reports.empty()) << reports.front();
    }
    for (const auto& r : reports) {
        EXPECT_NE(r.find("is not a valid integer value"), std::string::npos) << r;
    }

    EXPECT_EQ(sim.stop(), 0);
    // The user's own entry is back.
    EXPECT_EQ(table.devicePath(kPort), "/dev/ttyUSB-of-the-user");
}

INSTANTIATE_TEST_SUITE_P(Faults, ChargerSimTest, ::testing::Values(0.0, 0.05));

} // namespace
} // namespace brevant
