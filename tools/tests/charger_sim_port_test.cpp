// The simulated charger against the serial port: it pins a link to its
// pseudo-terminal in the port table, notices the open and sends a charge,
// and when it is unplugged the port follows the link to the new terminal.

#include "charger/frame_fields.h"
#include "charger/measurement.h"
#include "common/errors.h"
#include "common/steady_clock.h"
#include "runtime_dir_set.h"
#include "seriallink/frame_extraction.h"
#include "seriallink/port_offers.h"
#include "seriallink/port_table.h"
#include "seriallink/serial_port.h"
#include "store/registry_port_store.h"
#include "testing/charger_sim_process.h"
#include "testing/event_loop.h"
#include "testing/temp_folder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace brevant {
namespace {

namespace fs = std::filesystem;
using testing::ChargerSimProcess;
using testing::readFile;
using testing::RuntimeDirSet;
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

// Where a link points; empty when there is none.
std::string targetOf(const fs::path& link) {
    std::error_code ec;
    return fs::read_symlink(link, ec).string();
}

bool isTerminal(const std::string& device) {
    return device.rfind("/dev/pts/", 0) == 0;
}

bool present(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

class ChargerSimOnPort : public ::testing::Test {
  protected:
    ChargerSimOnPort() {
        testing::ensureCoreApplication();
        fs::create_directories(folder / "lock");
        fs::create_directories(folder / "run");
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

    // The link the simulator pinned to kPort, once it names a terminal.
    std::string pinnedLink() {
        std::string link;
        waitFor([&] {
            link = table.devicePath(kPort).value_or("");
            return PortTable::namesOneBoard(link) && isTerminal(targetOf(link));
        });
        return link;
    }

    // The frames in the order they came keep to one charge: its states never
    // go back, and what it reports stays in the battery's range.
    void expectOneCharge() const {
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
    }

    ConfigHomeKept configHomeKept;
    // Also the simulator's settings folder: it finds its port table there,
    // through XDG_CONFIG_HOME, which the folder sets for its life only.
    TempFolder folder;
    // The simulator's private folder for its link goes in here.
    RuntimeDirSet runtimeDir{folder / "run"};
    RegistryPortStore store{folder.settingsFile()};
    PortTable table{store, DeviceFolders::under(folder.path())};
    FrameExtraction extraction{steadyClockMilliseconds};
    SerialPort port{table, extraction, folder.path()};
    std::vector<Received> frames;
    std::vector<std::string> reports;
    double correction = 0;
    int starts = 0;
};

class ChargerSimTest : public ChargerSimOnPort, public ::testing::WithParamInterface<double> {};

TEST_P(ChargerSimTest, SendsAChargeToTheOpenedPortAndRemovesItsPortWhenStopped) {
    const double faults = GetParam();
    store.writePort(kPort, "/dev/ttyUSB-of-the-user");
    ChargerSimProcess sim({"--port", std::to_string(kPort), "--rate", "200", "--speed", "400",
                           "--seed", "11", "--faults", std::to_string(faults)});
    ASSERT_TRUE(sim.started());
    const std::string link = pinnedLink();
    ASSERT_TRUE(isTerminal(targetOf(link))) << link;
    EXPECT_EQ(fs::path(link).parent_path().parent_path(), folder / "run");
    // The list offers it: the simulator holds only the master end, and the
    // monitor refuses a terminal another program has open.
    const auto offers = offeredPorts(table);
    const auto offer = std::find_if(offers.begin(), offers.end(),
                                    [](const PortOffer& o) { return o.number == kPort; });
    ASSERT_NE(offer, offers.end());
    EXPECT_EQ(offer->device, link);
    EXPECT_EQ(offer->problem, "");

    port.setPortNumber(kPort);
    port.open();
    ASSERT_TRUE(waitFor([&] { return frames.size() >= 200; }));
    port.close();

    EXPECT_EQ(starts, 1);
    EXPECT_LT(std::abs(correction), 0.001);
    expectOneCharge();
    EXPECT_GE(frames.back().state, 2); // 200 frames at 400× reach the rapid charge
    if (faults == 0) {
        EXPECT_TRUE(reports.empty()) << reports.front();
    }
    for (const auto& r : reports) {
        EXPECT_NE(r.find("is not a valid integer value"), std::string::npos) << r;
    }

    EXPECT_EQ(sim.stop(), 0);
    // The user's own entry is back, and the link and its folder are gone.
    EXPECT_EQ(table.devicePath(kPort), "/dev/ttyUSB-of-the-user");
    EXPECT_FALSE(present(link));
    EXPECT_FALSE(present(fs::path(link).parent_path()));
}

INSTANTIATE_TEST_SUITE_P(Faults, ChargerSimTest, ::testing::Values(0.0, 0.05));

TEST_F(ChargerSimOnPort, UnpluggedTwiceComesBackUnderItsLinkWithTheSameCharge) {
    const auto log = folder / "charger-sim.out";
    ChargerSimProcess sim({"--port", std::to_string(kPort), "--rate", "200", "--speed", "400",
                           "--seed", "3", "--unplug-every", "0.3", "--unplug-for", "0.3",
                           "--unplugs", "2"},
                          log);
    ASSERT_TRUE(sim.started());
    const std::string link = pinnedLink();
    std::vector<std::string> terminals{targetOf(link)};
    std::vector<LinkEvent> events;
    std::vector<std::size_t> framesAtEvent;
    port.setLinkEvents([&](const LinkEvent& e) {
        events.push_back(e);
        framesAtEvent.push_back(frames.size());
        if (e.kind == LinkEvent::Kind::Back) {
            terminals.push_back(targetOf(link));
        }
    });

    port.setPortNumber(kPort);
    port.open();
    // Frames after the second return show the charge going on. A hundred of
    // them were due half a second of its schedule after it went on: past the
    // 0.3 s at which a third unplug, one too many, would have come first.
    ASSERT_TRUE(
        waitFor([&] { return events.size() >= 4 && frames.size() >= framesAtEvent[3] + 100; }));
    port.close();

    using Kind = LinkEvent::Kind;
    ASSERT_EQ(events.size(), 4u);
    const Kind kinds[] = {Kind::Waiting, Kind::Back, Kind::Waiting, Kind::Back};
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].kind, kinds[i]) << "event " << i;
        EXPECT_EQ(events[i].device, link) << "event " << i;
    }
    // Each return is another terminal than the one that went, behind the
    // same link.
    ASSERT_EQ(terminals.size(), 3u);
    for (std::size_t i = 0; i < terminals.size(); ++i) {
        EXPECT_TRUE(isTerminal(terminals[i])) << terminals[i];
        if (i > 0) {
            EXPECT_NE(terminals[i], terminals[i - 1]);
        }
    }
    // Frames came before the first unplug and between the two returns.
    EXPECT_GT(framesAtEvent[0], 0u);
    EXPECT_GT(framesAtEvent[2], framesAtEvent[1]);
    // One charge from one StartFrame, its time running on while it was out.
    EXPECT_EQ(starts, 1);
    expectOneCharge();
    EXPECT_TRUE(reports.empty()) << reports.front();

    EXPECT_EQ(sim.stop(), 0);
    EXPECT_FALSE(table.devicePath(kPort));
    EXPECT_FALSE(present(link));
    const std::string output = readFile(log);
    for (std::size_t i = 1; i < terminals.size(); ++i) {
        EXPECT_NE(output.find("charger-sim: plugged in again as " + terminals[i] + "\n"),
                  std::string::npos)
            << output;
    }
    std::smatch totals;
    ASSERT_TRUE(std::regex_search(output, totals,
                                  std::regex("sent ([0-9]+) StatusFrames; ([0-9]+) fell due "
                                             "while unplugged \\(2 unplugs\\)")))
        << output;
    EXPECT_GE(std::stol(totals[1]), static_cast<long>(frames.size()));
    // Not sent after the return either: a burst would have counted none.
    EXPECT_GT(std::stol(totals[2]), 0);
}

} // namespace
} // namespace brevant
