#include "seriallink/port_table.h"
#include "store/registry_port_store.h"
#include "testing/run_in_child.h"
#include "testing/temp_folder.h"

#include <chrono>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace brevant {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using testing::writeFile;

// A machine of its own: device nodes are plain files, sysfs entries folders.
class FakeMachine {
  public:
    FakeMachine() {
        fs::create_directories(dev());
        fs::create_directories(tty());
    }
    fs::path dev() const { return root.path() / "dev"; }
    fs::path tty() const { return root.path() / "sys" / "class" / "tty"; }
    // The second folder is the tty class folder itself, not the root of sysfs, so entries such as
    // ttyS1/type lie directly under it.
    DeviceFolders folders() const { return {dev(), tty()}; }
    std::string path(const std::string& name) const { return (dev() / name).string(); }

    void addDevice(const std::string& name) { writeFile(dev() / name, ""); }
    // The target is relative to the link's own folder: "../../ttyUSB2" seen from dev/serial/by-id
    // is dev/ttyUSB2. A test has to add the target with addDevice as well, or the link dangles.
    void addById(const std::string& link, const std::string& target) {
        fs::create_directories(dev() / "serial" / "by-id");
        fs::create_symlink("../../" + target, dev() / "serial" / "by-id" / link);
    }
    // A ttyS with a UART type (0: a placeholder without hardware).
    void addTtyS(const std::string& name, const std::string& type) {
        addDevice(name);
        writeFile(tty() / name / "type", type + "\n");
    }
    // A ttyS of an older kernel without the type attribute.
    void addTtySWithDriver(const std::string& name, const std::string& driver) {
        addDevice(name);
        fs::create_directories(tty() / name / "device");
        fs::create_directories(root.path() / "drivers" / driver);
        // The driver's name is carried only by the last part of the link's target, such as
        // serial8250 for ttyS3 and serial for ttyS4 below.
        fs::create_directory_symlink(root.path() / "drivers" / driver,
                                     tty() / name / "device" / "driver");
    }
    void setConsoles(const std::string& active) { writeFile(tty() / "console" / "active", active); }
    // The table file of this machine's user.
    fs::path settingsFile() const { return root.path() / "Brevant.reg"; }

  private:
    TempFolder root;
};

TEST(PortTableDiscovery, ListsByIdNamesFirstThenUsbAcmAndRealSerialPortsInNumericOrder) {
    FakeMachine m;
    m.addDevice("ttyUSB10");
    m.addDevice("ttyUSB2");
    m.addDevice("ttyUSB0");
    m.addDevice("ttyACM0");
    m.addDevice("ttyS");                        // no number: not a port
    m.addDevice("ttyUSBx");                     // not a port
    m.addTtyS("ttyS1", "4");                    // a 16550A
    m.addTtyS("ttyS2", "0");                    // placeholder
    m.addTtySWithDriver("ttyS3", "serial8250"); // placeholder, older kernel
    m.addTtySWithDriver("ttyS4", "serial");     // real, older kernel
    m.addDevice("ttyS5");                       // nothing in sysfs
    m.addById("usb-FTDI_FT232R_A1-if00-port0", "ttyUSB2");
    m.addById("usb-Arduino_Uno-if00", "ttyACM0");

    MemoryPortStore store;
    PortTable t(store, m.folders());
    // The by-id names come sorted, Arduino before FTDI, although they were added the other way
    // round. ttyUSB2 and ttyACM0 are missing because their links already stand for them; a device
    // is listed once.
    const std::vector<std::string> expected{
        m.path("serial/by-id/usb-Arduino_Uno-if00"),
        m.path("serial/by-id/usb-FTDI_FT232R_A1-if00-port0"),
        m.path("ttyUSB0"),
        m.path("ttyUSB10"),
        m.path("ttyS1"),
        m.path("ttyS4"),
    };
    EXPECT_EQ(t.presentDevices(), expected);
}

TEST(PortTableDiscovery, NeverOffersTheSystemConsoleUnderAnyName) {
    FakeMachine m;
    m.addTtyS("ttyS0", "4");
    m.addTtyS("ttyS1", "4");
    m.addDevice("ttyUSB0");
    m.addById("usb-console-adapter", "ttyUSB0");
    // ttyUSB0 is a console, so its by-id link must go too, or the console would come back under
    // its other name. ttyS0 goes despite its real UART type, which leaves ttyS1.
    m.setConsoles("tty0 ttyS0 ttyUSB0\n");
    MemoryPortStore store;
    PortTable table(store, m.folders());
    EXPECT_EQ(table.presentDevices(), std::vector<std::string>{m.path("ttyS1")});
}

// The attributes discovery reads, each with a FIFO in its place (a test's
// folder, a misconfigured one): it reads as empty (no console named, no
// UART type) instead of stopping discovery until a writer comes.
enum class Attribute { Consoles, UartType };

struct OddAttributeCase {
    const char* what;
    Attribute attribute;
};

void PrintTo(const OddAttributeCase& c, std::ostream* os) {
    *os << c.what;
}

class PortTableFifoAttribute : public ::testing::TestWithParam<OddAttributeCase> {};

TEST_P(PortTableFifoAttribute, ReadsAsEmptyWithoutWaiting) {
    const OddAttributeCase& c = GetParam();
    FakeMachine m;
    m.addDevice("ttyS1");
    m.addDevice("ttyUSB0");
    fs::create_directories(m.tty() / "console");
    fs::create_directories(m.tty() / "ttyS1");
    const fs::path odd = c.attribute == Attribute::Consoles ? m.tty() / "console" / "active"
                                                            : m.tty() / "ttyS1" / "type";
    ASSERT_EQ(::mkfifo(odd.c_str(), 0600), 0);
    if (c.attribute == Attribute::UartType) {
        m.setConsoles("ttyUSB0\n");
    }
    // With an empty type, ttyS1 is told by its driver, of which it has none.
    const std::vector<std::string> expected = c.attribute == Attribute::Consoles
                                                  ? std::vector<std::string>{m.path("ttyUSB0")}
                                                  : std::vector<std::string>{};
    // An open of a FIFO that waits for a writer ends at the time limit as a
    // failure instead of hanging the suite.
    const testing::ChildResult child = testing::runInChild(
        [&] {
            MemoryPortStore store;
            PortTable table(store, m.folders());
            EXPECT_EQ(table.presentDevices(), expected);
        },
        std::chrono::seconds(10));
    EXPECT_TRUE(child.succeeded()) << child;
}

INSTANTIATE_TEST_SUITE_P(Cases, PortTableFifoAttribute,
                         ::testing::Values(OddAttributeCase{"the console list",
                                                            Attribute::Consoles},
                                           OddAttributeCase{"a UART type", Attribute::UartType}));

TEST(PortTableNumbers, FoundDevicesGetTheLowestFreeNumbersAndPinnedOnesStay) {
    FakeMachine m;
    m.addDevice("ttyUSB0");
    m.addDevice("ttyUSB1");
    m.addDevice("ttyACM0");
    MemoryPortStore store;
    PortTable table(store, m.folders());
    // The pins take 1 and 3, so the gaps are 2 and then 4. ttyUSB0 is found before ttyACM0 and
    // gets 2; ttyUSB1 keeps its 3. Number 1 stays taken although its device lies outside the
    // machine's folder.
    table.pin(1, "/somewhere/pty");
    table.pin(3, m.path("ttyUSB1"));

    table.numberPresentDevices();
    const std::map<int, std::string> expected{{1, "/somewhere/pty"},
                                              {2, m.path("ttyUSB0")},
                                              {3, m.path("ttyUSB1")},
                                              {4, m.path("ttyACM0")}};
    EXPECT_EQ(table.entries(), expected);

    // Numbers are kept across runs and while a device is unplugged.
    std::filesystem::remove(m.dev() / "ttyUSB0");
    m.addDevice("ttyUSB5");
    // A new table over the old store stands for the next start of the program. The unplugged
    // ttyUSB0 still holds 2 and 1 to 4 are all taken, so ttyUSB5 gets 5.
    PortTable nextRun(store, m.folders());
    nextRun.numberPresentDevices();
    EXPECT_EQ(nextRun.devicePath(2), m.path("ttyUSB0"));
    EXPECT_EQ(nextRun.devicePath(5), m.path("ttyUSB5"));
}

TEST(PortTableNumbers, ADevicePinnedUnderAnotherNameOfItsIsNotNumberedTwice) {
    FakeMachine m;
    m.addDevice("ttyUSB0");
    m.addById("usb-FTDI-port0", "ttyUSB0");
    MemoryPortStore store;
    PortTable table(store, m.folders());
    // The pin uses the kernel name while discovery reports the by-id link. Only comparing the
    // devices behind the names shows they are the same; comparing texts would add the link as
    // number 1.
    table.pin(7, m.path("ttyUSB0"));
    table.numberPresentDevices();
    EXPECT_EQ(table.entries(), (std::map<int, std::string>{{7, m.path("ttyUSB0")}}));
}

// The table file cannot hold a text with a line break that is no UTF-8; udev
// leaves such bytes in a link's name only through a rule of its own, and a
// user may pin any text.
TEST(PortTableNumbers, ANameTheTableFileCannotKeepIsNeitherOfferedNorPinned) {
    FakeMachine m;
    m.addDevice("ttyUSB0");
    // The byte 0xff never occurs in UTF-8, and together with the line break it makes the name
    // unstorable. The device is not lost: it is numbered under its kernel name instead.
    m.addById("usb-Odd\n\xff-if00-port0", "ttyUSB0");
    m.addDevice("ttyUSB1");
    m.addById("usb-Plain\n-if00-port0", "ttyUSB1"); // a line break in UTF-8 is kept
    RegistryPortStore store(m.settingsFile());
    PortTable table(store, m.folders());
    table.pin(3, "/dev/odd\n\xfe");
    EXPECT_EQ(table.devicePath(3), std::nullopt);

    table.numberPresentDevices();
    // By-id names are numbered first, so the storable link gets 1 and ttyUSB0, listed by its
    // kernel name, gets 2.
    const std::map<int, std::string> expected{{1, m.path("serial/by-id/usb-Plain\n-if00-port0")},
                                              {2, m.path("ttyUSB0")}};
    EXPECT_EQ(table.entries(), expected);
}

TEST(PortTableNumbers, OnlyNumbersOneToThirtyTwoAreGiven) {
    FakeMachine m;
    for (int i = 0; i < 40; ++i) {
        m.addDevice("ttyUSB" + std::to_string(i));
    }
    MemoryPortStore store;
    PortTable table(store, m.folders());
    table.numberPresentDevices();
    const auto entries = table.entries();
    ASSERT_EQ(entries.size(), 32u);
    EXPECT_EQ(entries.begin()->first, 1);
    EXPECT_EQ(entries.rbegin()->first, 32);
    // This holds only if the names are ordered by number: ttyUSB0 gets 1, so ttyUSB31 gets 32, and
    // ttyUSB32 to ttyUSB39 go without. Sorted as text, the 32nd name would be ttyUSB37.
    EXPECT_EQ(entries.at(32), m.path("ttyUSB31"));
}

TEST(PortTableNumbers, NumbersOutsideTheRangeHaveNoDevice) {
    MemoryPortStore store;
    PortTable table(store, {});
    table.pin(0, "/x");
    table.pin(33, "/y");
    EXPECT_TRUE(table.entries().empty());
    // Written straight to the store after the table was built and read, and yet seen by it: the
    // table must not answer from an earlier copy.
    store.writePort(1, "/z");
    EXPECT_EQ(table.devicePath(1), "/z");
    EXPECT_EQ(table.devicePath(0), std::nullopt);
    EXPECT_EQ(table.devicePath(2), std::nullopt);
    table.unpin(1);
    EXPECT_EQ(table.devicePath(1), std::nullopt);
}

} // namespace
} // namespace brevant
