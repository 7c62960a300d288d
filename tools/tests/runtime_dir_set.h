#pragma once
// XDG_RUNTIME_DIR pointed at a test's own folder for the test's life, so the
// simulator's private folder lands there; the previous value, or its
// absence, comes back at the end. Make it before any thread or child starts.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace brevant::testing {

class RuntimeDirSet {
  public:
    explicit RuntimeDirSet(const std::filesystem::path& to) {
        if (const char* old = std::getenv("XDG_RUNTIME_DIR")) {
            before_ = old;
        }
        ::setenv("XDG_RUNTIME_DIR", to.c_str(), 1);
    }
    ~RuntimeDirSet() {
        if (before_) {
            ::setenv("XDG_RUNTIME_DIR", before_->c_str(), 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
    }
    RuntimeDirSet(const RuntimeDirSet&) = delete;
    RuntimeDirSet& operator=(const RuntimeDirSet&) = delete;

  private:
    std::optional<std::string> before_;
};

} // namespace brevant::testing
