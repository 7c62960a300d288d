// The store library's port stores against the contract every port store
// keeps (port_store_contract.h); what is the settings file's own is in
// registry_port_store_test.cpp.

#include "port_store_contract.h"
#include "store/registry_port_store.h"

namespace brevant::testing {
namespace {

INSTANTIATE_TEST_SUITE_P(
    StoreLibrary, PortStoreContract,
    ::testing::Values(
        PortStoreMaker{"Memory",
                       [](const std::filesystem::path&) -> std::unique_ptr<PortStore> {
                           return std::make_unique<MemoryPortStore>();
                       }},
        // In a folder of its own that does not exist yet, as on a first run.
        PortStoreMaker{"Registry",
                       [](const std::filesystem::path& folder) -> std::unique_ptr<PortStore> {
                           return std::make_unique<RegistryPortStore>(folder / "Brevant" /
                                                                      "Brevant.reg");
                       }}),
    portStoreName);

} // namespace
} // namespace brevant::testing
