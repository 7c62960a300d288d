#pragma once
// The set-up the port tests start from: port number 1 is a fake charger's
// pseudo-terminal, and the trace and device folders are private.

#include "common/steady_clock.h"
#include "seriallink/frame_extraction.h"
#include "seriallink/port_table.h"
#include "seriallink/serial_port.h"
#include "store/port_store.h"
#include "testing/fake_charger.h"
#include "testing/temp_folder.h"

namespace brevant::port_testing {

struct PortOnFakeCharger {
    PortOnFakeCharger() {
        std::filesystem::create_directories(dir / "lock");
        table.pin(1, charger.devicePath());
    }

    testing::TempFolder dir;
    testing::FakeCharger charger;
    MemoryPortStore store;
    PortTable table{store, DeviceFolders::under(dir.path())};
    FrameExtraction extraction{steadyClockMilliseconds};
    SerialPort port{table, extraction, dir.path()};
};

} // namespace brevant::port_testing
