/*
 * Drives RegistryPortStore against real files in a temporary folder, checking both the map of port
 * numbers to device paths that it returns and the raw text on disk. The cases cover a file the
 * store builds itself, one edited by hand, and one that does not parse. Each test has its own
 * folder, so no state passes between them.
 */
#include "store/registry_file.h"
#include "store/registry_port_store.h"
#include "testing/temp_folder.h"

#include <gtest/gtest.h>

namespace brevant {
namespace {

using testing::readFile;
using testing::TempFolder;
using testing::writeFile;

TEST(RegistryPortStore, KeepsTheTableUnderThePortsKeyOfTheSettingsFile) {
    TempFolder dir;
    const auto file = dir / "Brevant" / "Brevant.reg";
    RegistryPortStore store(file);
    // Nothing has been written yet, so a missing file has to read as an empty table, not as an
    // error.
    EXPECT_TRUE(store.readPorts().empty());
    store.writePort(3, "/dev/serial/by-id/usb-FTDI-port0");
    store.writePort(1, "/dev/pts/4");
    store.erasePort(1);
    EXPECT_EQ(store.readPorts(),
              (std::map<int, std::string>{{3, "/dev/serial/by-id/usb-FTDI-port0"}}));
    // The raw text pins the key path and the "COM3" value name, which a round trip through the
    // store alone would not notice.
    const std::string text = readFile(file);
    EXPECT_NE(text.find("[HKEY_CURRENT_USER\\Software\\Brevant\\Ports]"), std::string::npos)
        << text;
    EXPECT_NE(text.find("\"COM3\"=\"/dev/serial/by-id/usb-FTDI-port0\""), std::string::npos)
        << text;
}

TEST(RegistryPortStore, ReadsAHandEditedTableAndIgnoresWhatIsNoPort) {
    TempFolder dir;
    const auto file = dir / "Brevant.reg";
    // Only "com5" survives: names match in any case, while 33 and 0 are out of range, "07" has a
    // leading zero, COM8 is not a string and COM9 is empty.
    writeFile(file, "REGEDIT4\n\n"
                    "[HKEY_CURRENT_USER\\Software\\Brevant\\Ports]\n"
                    "\"com5\"=\"/dev/ttyUSB1\"\n"
                    "\"COM33\"=\"/dev/ttyUSB2\"\n"
                    "\"COM0\"=\"/dev/ttyUSB3\"\n"
                    "\"COM07\"=\"/dev/ttyUSB4\"\n"
                    "\"COM8\"=dword:00000001\n"
                    "\"COM9\"=\"\"\n"
                    "\"Printer\"=\"/dev/lp0\"\n");
    RegistryPortStore store(file);
    EXPECT_EQ(store.readPorts(), (std::map<int, std::string>{{5, "/dev/ttyUSB1"}}));
    // Writing one number leaves the rest of the key as it was.
    store.writePort(5, "/dev/ttyACM0");
    EXPECT_NE(readFile(file).find("\"Printer\"=\"/dev/lp0\""), std::string::npos);
    // The new path must win over the lower-case "com5" entry already in the file.
    EXPECT_EQ(store.readPorts().at(5), "/dev/ttyACM0");
}

TEST(RegistryPortStore, AFileThatDoesNotParseIsReportedAndLeftAlone) {
    TempFolder dir;
    const auto file = dir / "Brevant.reg";
    // The key line lacks its closing bracket, which makes the parse fail.
    writeFile(file, "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Brevant\\Ports\n");
    // Construction sits outside the EXPECT_THROW checks, so the error must come from the calls,
    // not from here.
    RegistryPortStore store(file);
    EXPECT_THROW(store.readPorts(), ERegistryException);
    EXPECT_THROW(store.writePort(1, "/dev/pts/1"), ERegistryException);
    EXPECT_EQ(readFile(file), "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Brevant\\Ports\n");
}

} // namespace
} // namespace brevant
