// The cases every PortStore must pass (port_store_contract.h).

#include "port_store_contract.h"

#include <map>
#include <string>

namespace brevant::testing {
namespace {

using Ports = std::map<int, std::string>;

TEST_P(PortStoreContract, ANewStoreHoldsNoPorts) {
    EXPECT_EQ(store->readPorts(), Ports{});
}

TEST_P(PortStoreContract, EachNumberHoldsTheLastPathWrittenToIt) {
    store->writePort(3, "/dev/ttyUSB0");
    store->writePort(kFirstPortNumber, "/dev/pts/4");
    store->writePort(kLastPortNumber, "/dev/serial/by-id/usb-FTDI-port0");
    store->writePort(3, "/dev/ttyACM1");
    EXPECT_EQ(store->readPorts(), (Ports{{kFirstPortNumber, "/dev/pts/4"},
                                         {3, "/dev/ttyACM1"},
                                         {kLastPortNumber, "/dev/serial/by-id/usb-FTDI-port0"}}));
}

TEST_P(PortStoreContract, AnEraseRemovesItsOwnNumberOnly) {
    store->writePort(1, "/dev/ttyUSB0");
    store->writePort(2, "/dev/ttyUSB1");
    store->erasePort(1);
    store->erasePort(5); // never written
    EXPECT_EQ(store->readPorts(), (Ports{{2, "/dev/ttyUSB1"}}));
    store->erasePort(2);
    EXPECT_EQ(store->readPorts(), Ports{});
}

// A device's name is whatever bytes its maker and udev gave it. A store
// may refuse some (canKeep), never an ordinary one; what it says it can
// keep is read back byte for byte.
TEST_P(PortStoreContract, APathItSaysItCanKeepIsReadBackExactly) {
    const struct {
        const char* what;
        std::string path;
        bool everyStoreKeepsIt;
    } cases[] = {
        {"a by-id link", "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", true},
        {"spaces and quotes", "/dev/serial/by-id/usb-Lab \"bench\" 2-port0", true},
        {"the settings file's own signs", "/dev/pins\\[COM3]=\"x\";y@", true},
        {"UTF-8", "/dev/serial/by-id/usb-Ladeger\xc3\xa4t_\xce\xa9-port0", true},
        {"bytes that are no UTF-8", "/dev/serial/by-id/usb-Lader\xe4t-port0", true},
        {"a tab and a line break", "/dev/odd\tname\nline", true},
        {"a line break among bytes that are no UTF-8", "/dev/odd\n\xff", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.everyStoreKeepsIt) {
            EXPECT_TRUE(store->canKeep(c.path));
        }
        if (!store->canKeep(c.path)) {
            continue;
        }
        store->writePort(7, c.path);
        EXPECT_EQ(store->readPorts(), (Ports{{7, c.path}}));
    }
}

} // namespace
} // namespace brevant::testing
