#pragma once
// The simulated charger as a child process, as a user runs it beside the
// program. CTest gives its path in CHARGER_SIM_PATH.

#include "testing/child_process.h"
#include "testing/ctest_path.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brevant::testing {

class ChargerSimProcess : public ChildProcess {
  public:
    // `output`, `errors`: files for its standard output and error; empty
    // leaves them as they are. Stopped at the end with SIGTERM, as Ctrl-C
    // would, so that it puts the port table back. `user`: the user it runs
    // as (see ChildProcess).
    explicit ChargerSimProcess(std::vector<std::string> args,
                               const std::filesystem::path& output = {},
                               const std::filesystem::path& errors = {},
                               std::optional<UnprivilegedUser> user = std::nullopt)
        : ChildProcess(ctestPath("CHARGER_SIM_PATH"), std::move(args), output, errors, SIGTERM,
                       user) {}
};

} // namespace brevant::testing
