/*
 * Redirects the process-wide XDG_CONFIG_HOME to a new folder from construction to destruction,
 * while write() and read() work on the settings file below it. Create it before other threads read
 * the environment, and end nested instances in reverse order, since each restores the value it
 * found.
 */
#pragma once
// A fresh XDG_CONFIG_HOME for one test, so that no test touches the user's
// real settings; removed with everything in it afterwards.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace brevant::testing {

class TempConfigDir {
  public:
    TempConfigDir() {
        // mkdtemp replaces the X's in place, so it needs a writable string.
        std::string templ =
            (std::filesystem::temp_directory_path() / "brevant-settings-XXXXXX").string();
        root_ = ::mkdtemp(templ.data());
        if (const char* old = std::getenv("XDG_CONFIG_HOME")) {
            saved_ = old;
        }
        ::setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
    }
    ~TempConfigDir() {
        if (saved_) {
            ::setenv("XDG_CONFIG_HOME", saved_->c_str(), 1);
        } else {
            ::unsetenv("XDG_CONFIG_HOME");
        }
        // With an error_code a failed removal doesn't throw out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    TempConfigDir(const TempConfigDir&) = delete;
    TempConfigDir& operator=(const TempConfigDir&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path file() const { return root_ / "Brevant" / "Brevant.reg"; }

    void write(const std::string& bytes) const {
        std::filesystem::create_directories(file().parent_path());
        std::ofstream(file(), std::ios::binary) << bytes;
    }
    std::string read() const {
        std::ifstream in(file(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

  private:
    std::filesystem::path root_;
    // Empty means the variable was unset, which differs from set to "".
    std::optional<std::string> saved_;
};

} // namespace brevant::testing
