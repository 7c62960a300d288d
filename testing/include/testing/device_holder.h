#pragma once
// Other programs for device tests, started by exec (safe with Qt's threads
// running in the test): one holding a device open, as a terminal program
// does, and one that has ended.

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace brevant::testing {

class DeviceHolder {
  public:
    explicit DeviceHolder(const std::string& device) {
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_addopen(&actions, 0, device.c_str(), O_RDWR | O_NOCTTY, 0);
        char sleep[] = "sleep";
        char anHour[] = "3600"; // not "forever": a macro of Qt's
        char* argv[] = {sleep, anHour, nullptr};
        const int error = ::posix_spawnp(&pid_, "sleep", &actions, nullptr, argv, environ);
        ::posix_spawn_file_actions_destroy(&actions);
        if (error != 0) {
            throw std::runtime_error("cannot start a process to hold " + device);
        }
        device_ = std::filesystem::canonical(device);
    }
    ~DeviceHolder() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    DeviceHolder(const DeviceHolder&) = delete;
    DeviceHolder& operator=(const DeviceHolder&) = delete;

    pid_t pid() const { return pid_; }
    // True once the process has the device open (its exec has happened).
    bool holding() const {
        std::error_code ec;
        const auto target =
            std::filesystem::read_symlink("/proc/" + std::to_string(pid_) + "/fd/0", ec);
        return !ec && target == device_;
    }

  private:
    pid_t pid_ = -1;
    std::filesystem::path device_;
};

// The id of a process that has ended and been collected, as that of a
// program killed while it held a device.
inline pid_t pidOfAnEndedProcess() {
    char name[] = "true";
    char* argv[] = {name, nullptr};
    pid_t pid = -1;
    if (::posix_spawnp(&pid, "true", nullptr, nullptr, argv, environ) != 0) {
        throw std::runtime_error("cannot start `true`");
    }
    ::waitpid(pid, nullptr, 0);
    return pid;
}

} // namespace brevant::testing
