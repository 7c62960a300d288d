#pragma once
// The simulated charger as a child process, as a user runs it beside the
// program. The test target defines CHARGER_SIM_PATH.

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace brevant::testing {

class ChargerSimProcess {
  public:
    // `output`, `errors`: files for its standard output and error; empty
    // leaves them as they are.
    explicit ChargerSimProcess(std::vector<std::string> args,
                               const std::filesystem::path& output = {},
                               const std::filesystem::path& errors = {}) {
        args.insert(args.begin(), CHARGER_SIM_PATH);
        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        if (!output.empty()) {
            ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                               O_WRONLY | O_CREAT | O_TRUNC, 0600);
        }
        if (!errors.empty()) {
            ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(),
                                               O_WRONLY | O_CREAT | O_TRUNC, 0600);
        }
        if (::posix_spawn(&pid_, CHARGER_SIM_PATH, &actions, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
        }
        ::posix_spawn_file_actions_destroy(&actions);
    }
    ~ChargerSimProcess() {
        if (pid_ > 0) {
            stop();
        }
    }
    ChargerSimProcess(const ChargerSimProcess&) = delete;
    ChargerSimProcess& operator=(const ChargerSimProcess&) = delete;

    bool started() const { return pid_ > 0; }

    // SIGTERM, as Ctrl-C would; the exit status.
    int stop() {
        ::kill(pid_, SIGTERM);
        return reap(0);
    }

    // The exit status of a run that ends by itself (a usage error). A run
    // that has not ended within `limit`, which only guards against a hang,
    // is stopped: -1.
    int exitStatus(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        const auto giveUp = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < giveUp) {
            if (const int status = reap(WNOHANG); status != kRunning) {
                return status;
            }
            ::usleep(1000);
        }
        stop();
        return -1;
    }

  private:
    static constexpr int kRunning = -2;

    int reap(int options) {
        int status = 0;
        if (::waitpid(pid_, &status, options) == 0) {
            return kRunning;
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    pid_t pid_ = -1;
};

} // namespace brevant::testing
