// A device opened under a name that stands for one board goes away and comes
// back: the port waits for it and goes on as one connection.

#include "common/errors.h"
#include "seriallink/device_lock.h"
#include "seriallink/frame_extraction.h"
#include "seriallink/port_table.h"
#include "seriallink/serial_device.h"
#include "seriallink/serial_port.h"
#include "testing/charger_frames.h"
#include "testing/event_loop.h"
#include "testing/fake_charger.h"
#include "testing/frame_stream.h"
#include "testing/manual_time.h"
#include "testing/temp_folder.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace brevant {
namespace {

using testing::FakeCharger;
using testing::numberedFrame;
using testing::TempFolder;
using testing::waitFor;
using Kind = LinkEvent::Kind;

class SerialPortReconnect : public ::testing::Test {
  protected:
    SerialPortReconnect() {
        testing::ensureCoreApplication();
        std::filesystem::create_directories(dir / "lock");
        table.pin(1, charger.stablePath());
        extraction.add(kStatusFrameFormat, [this](std::span<const std::uint8_t> bytes) {
            frames.emplace_back(bytes.begin(), bytes.end());
            if (onStatus) {
                onStatus(frames.back());
            }
        });
        port.setErrorReport([this](std::exception_ptr e) { reports.push_back(messageOf(e)); });
        port.setLinkEvents([this](const LinkEvent& e) {
            EXPECT_EQ(e.device, charger.stablePath());
            events.push_back(e.kind);
        });
    }

    void sendFrames(int first, int count) {
        for (int k = first; k < first + count; ++k) {
            charger.send(numberedFrame(k));
        }
    }
    bool framesArrived(std::size_t count) {
        return waitFor([&] { return frames.size() >= count; });
    }
    bool eventSeen(Kind kind) {
        return waitFor([&] { return !events.empty() && events.back() == kind; });
    }
    // Moves time on by `looks` looks for the device; whether `kind` is then
    // the last event.
    bool seenAfterLooks(Kind kind, int looks = 1) {
        time.advance(looks * std::chrono::milliseconds(SerialPort::kReconnectPollMilliseconds));
        return !events.empty() && events.back() == kind;
    }
    std::vector<std::string> expectedFrames(std::initializer_list<std::pair<int, int>> runs) {
        std::vector<std::string> expected;
        for (auto [first, count] : runs) {
            for (int k = first; k < first + count; ++k) {
                expected.push_back(numberedFrame(k));
            }
        }
        return expected;
    }

    TempFolder dir;
    FakeCharger charger{dir / "usb-Charger_Board_0001-if00-port0"};
    MemoryPortStore store;
    PortTable table{store, DeviceFolders::under(dir.path())};
    testing::ManualTime time;
    FrameExtraction extraction{[this] { return time.monotonicMs(); }};
    std::vector<std::string> frames;
    std::vector<std::string> reports;
    std::vector<Kind> events;
    std::function<void(const std::string&)> onStatus;
    SerialPort port{table, extraction, dir.path(), time};
};

TEST_F(SerialPortReconnect, TheDeviceBackUnderItsNameIsReopenedAndTheFramesGoOn) {
    port.open();
    sendFrames(0, 3);
    ASSERT_TRUE(framesArrived(3));

    const std::string firstDevice = charger.devicePath();
    charger.unplug();
    ASSERT_TRUE(eventSeen(Kind::Waiting));
    EXPECT_TRUE(port.waiting());
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(port.awaitedDevice(), charger.stablePath());

    // Another device takes the freed name: the board comes back under
    // another one, as a USB adapter does. The kernel hands out the lowest
    // free number, and other tests may be opening and closing terminals
    // meanwhile: stand-ins are opened until the freed name is held again.
    std::vector<std::unique_ptr<FakeCharger>> others;
    while (!std::filesystem::exists(firstDevice) && others.size() < 64) {
        others.push_back(std::make_unique<FakeCharger>());
    }
    charger.plugIn();
    ASSERT_NE(charger.devicePath(), firstDevice);
    ASSERT_TRUE(seenAfterLooks(Kind::Back));
    EXPECT_TRUE(port.isOpen());
    EXPECT_FALSE(port.waiting());
    sendFrames(3, 3);
    ASSERT_TRUE(framesArrived(6));

    EXPECT_EQ(frames, expectedFrames({{0, 6}}));
    EXPECT_EQ(events, (std::vector<Kind>{Kind::Waiting, Kind::Back}));
    EXPECT_TRUE(reports.empty()) << reports.front();

    // One connection: one trace, with the bytes of both devices.
    port.close();
    const std::string trace = testing::readFile(dir / "APRO.TRC");
    EXPECT_EQ(trace.find("Receive:"), trace.rfind("Receive:")) << trace;
    EXPECT_EQ(std::count(trace.begin(), trace.end(), '['), 6 * numberedFrame(0).size()) << trace;
}

TEST_F(SerialPortReconnect, TheFrameTheLossCutShortIsDroppedAndTheNextOneArrivesWhole) {
    port.open();
    sendFrames(0, 1);
    ASSERT_TRUE(framesArrived(1));
    const std::string cut = numberedFrame(1);
    charger.send(cut.substr(0, 8));
    ASSERT_TRUE(waitFor([&] { return port.bytesReceived() == cut.size() + 8; }));
    charger.unplug();
    ASSERT_TRUE(eventSeen(Kind::Waiting));
    charger.plugIn();
    ASSERT_TRUE(seenAfterLooks(Kind::Back));
    // The rest of the cut frame would complete it with the wrong bytes.
    charger.send(cut.substr(8, 3));
    sendFrames(2, 1);
    ASSERT_TRUE(framesArrived(2));
    EXPECT_EQ(frames, expectedFrames({{0, 1}, {2, 1}}));
}

TEST_F(SerialPortReconnect, FramesQueuedBehindABusyHandlerWhenTheDeviceGoesStillArrive) {
    // The first frame's handler runs a nested loop (an error box): the next
    // frames queue behind it, then the device goes away.
    onStatus = [&](const std::string& frame) {
        if (frame != numberedFrame(0)) {
            return;
        }
        sendFrames(1, 3);
        ASSERT_TRUE(waitFor([&] { return extraction.queuedCount() == 3; }));
        charger.unplug();
        ASSERT_TRUE(eventSeen(Kind::Waiting));
    };
    port.open();
    sendFrames(0, 1);
    ASSERT_TRUE(framesArrived(4));
    EXPECT_EQ(frames, expectedFrames({{0, 4}}));
    EXPECT_TRUE(port.waiting());
}

TEST_F(SerialPortReconnect, ADeviceBackButRefusedForAWhileIsStillAwaited) {
    port.open();
    charger.unplug();
    ASSERT_TRUE(eventSeen(Kind::Waiting));
    // Right after it appears, another program has it (a modem manager
    // looking at a new device does just that): the port keeps waiting.
    charger.plugIn();
    const auto lock = dir / "lock" / lockFileName(charger.devicePath());
    testing::writeFile(lock, lockFileText(::getppid()));
    const auto attempts = port.reconnectAttempts();
    EXPECT_FALSE(seenAfterLooks(Kind::Back, 2));
    EXPECT_EQ(port.reconnectAttempts(), attempts + 2);
    EXPECT_TRUE(port.waiting());
    EXPECT_EQ(events, std::vector<Kind>{Kind::Waiting});

    std::filesystem::remove(lock);
    ASSERT_TRUE(seenAfterLooks(Kind::Back));
    sendFrames(0, 1);
    ASSERT_TRUE(framesArrived(1));
}

TEST_F(SerialPortReconnect, ALongLossIsToldOnceAndTheWaitingGoesOn) {
    port.open();
    charger.unplug();
    ASSERT_TRUE(eventSeen(Kind::Waiting));
    time.advance(port.longLoss() - std::chrono::milliseconds(1));
    EXPECT_EQ(events, std::vector<Kind>{Kind::Waiting});
    time.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(events, (std::vector<Kind>{Kind::Waiting, Kind::StillAway}));
    // Told once however long the loss lasts; the device is still looked for.
    const auto attempts = port.reconnectAttempts();
    time.advance(2 * port.longLoss());
    EXPECT_EQ(events, (std::vector<Kind>{Kind::Waiting, Kind::StillAway}));
    EXPECT_GT(port.reconnectAttempts(), attempts);
    EXPECT_TRUE(port.waiting());
    charger.plugIn();
    ASSERT_TRUE(seenAfterLooks(Kind::Back));
    EXPECT_EQ(events, (std::vector<Kind>{Kind::Waiting, Kind::StillAway, Kind::Back}));
    EXPECT_TRUE(reports.empty()) << reports.front();
}

TEST_F(SerialPortReconnect, CloseOrOpenWhileWaitingEndsTheWaiting) {
    for (const bool byOpen : {false, true}) {
        SCOPED_TRACE(byOpen ? "open" : "close");
        events.clear();
        port.open();
        charger.unplug();
        ASSERT_TRUE(eventSeen(Kind::Waiting));
        if (byOpen) {
            // Start with the device still away: the waiting ends and the
            // open says the device is not there.
            EXPECT_THROW(port.open(), EPortError);
        } else {
            port.close();
        }
        EXPECT_FALSE(port.waiting());
        EXPECT_EQ(events, (std::vector<Kind>{Kind::Waiting, Kind::Ended}));
        charger.plugIn();
        port.open();
        EXPECT_TRUE(port.isOpen());
        port.close();
    }
}

TEST_F(SerialPortReconnect, AKernelNameIsNotReopenedByItself) {
    // /dev/ttyUSB0 names whichever adapter was plugged in last.
    FakeCharger bare;
    table.pin(2, bare.devicePath());
    port.setPortNumber(2);
    port.open();
    bare.unplug();
    ASSERT_TRUE(waitFor([&] { return !reports.empty(); }));
    EXPECT_EQ(reports, std::vector<std::string>{"Device " + bare.devicePath() + " disconnected"});
    EXPECT_FALSE(port.waiting());
    EXPECT_TRUE(events.empty());
}

} // namespace
} // namespace brevant
