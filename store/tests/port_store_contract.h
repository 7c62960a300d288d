#pragma once
// What every PortStore promises, as one suite that each implementation
// instantiates with a way to make a fresh, empty store of its kind:
//
//   INSTANTIATE_TEST_SUITE_P(Memory, PortStoreContract,
//                            ::testing::Values(PortStoreMaker{"Memory", ...}),
//                            portStoreName);
//
// The suite's cases are in port_store_contract.cpp, which each test program
// that instantiates it compiles in.

#include "store/port_store.h"
#include "testing/temp_folder.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <string>

namespace brevant::testing {

struct PortStoreMaker {
    const char* name;
    // A store with no ports; `folder` is the test's own, for a store that
    // keeps its table in a file.
    std::function<std::unique_ptr<PortStore>(const std::filesystem::path& folder)> make;
};

inline void PrintTo(const PortStoreMaker& maker, std::ostream* out) {
    *out << maker.name;
}

inline std::string portStoreName(const ::testing::TestParamInfo<PortStoreMaker>& info) {
    return info.param.name;
}

class PortStoreContract : public ::testing::TestWithParam<PortStoreMaker> {
  protected:
    void SetUp() override { store = GetParam().make(folder.path()); }

    TempFolder folder;
    std::unique_ptr<PortStore> store;
};

} // namespace brevant::testing
