// The window's port store against the contract every port store keeps
// (store/tests/port_store_contract.h), in the settings file and kept for
// this run only; then what is its own: from the moment it is kept for this
// run, the file is left as it is.

#include "port_store_contract.h"
#include "session_port_store.h"
#include "store/registry_file.h"

namespace brevant::testing {
namespace {

std::filesystem::path settingsIn(const std::filesystem::path& folder) {
    return folder / "Brevant" / "Brevant.reg";
}

INSTANTIATE_TEST_SUITE_P(
    Session, PortStoreContract,
    ::testing::Values(
        PortStoreMaker{"InTheSettingsFile",
                       [](const std::filesystem::path& folder) -> std::unique_ptr<PortStore> {
                           return std::make_unique<SessionPortStore>(settingsIn(folder));
                       }},
        PortStoreMaker{"KeptForThisRunOnly",
                       [](const std::filesystem::path& folder) -> std::unique_ptr<PortStore> {
                           auto store = std::make_unique<SessionPortStore>(settingsIn(folder));
                           store->keepForThisRunOnly();
                           return store;
                       }}),
    portStoreName);

TEST(SessionPortStore, KeptForThisRunItStartsFromTheFilesTableAndNoLongerWritesTheFile) {
    const struct {
        const char* what;
        std::string file;
        std::map<int, std::string> startsWith;
    } cases[] = {
        {"a table",
         "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Brevant\\Ports]\n"
         "\"COM2\"=\"/dev/ttyUSB0\"\n\"COM5\"=\"/dev/ttyACM0\"\n\n",
         {{2, "/dev/ttyUSB0"}, {5, "/dev/ttyACM0"}}},
        {"a file that does not parse",
         "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Brevant\\Ports\n",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const std::filesystem::path file = settingsIn(folder.path());
        writeFile(file, c.file);
        SessionPortStore store(file);
        store.keepForThisRunOnly();
        EXPECT_TRUE(store.keptForThisRunOnly());
        EXPECT_EQ(store.readPorts(), c.startsWith);
        store.writePort(2, "/dev/pts/9");
        store.erasePort(5);
        auto expected = c.startsWith;
        expected.erase(5);
        expected[2] = "/dev/pts/9";
        EXPECT_EQ(store.readPorts(), expected);
        EXPECT_EQ(readFile(file), c.file);
    }
}

} // namespace
} // namespace brevant::testing
