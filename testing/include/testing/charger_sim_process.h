#pragma once
// The simulated charger as a child process, as a user runs it beside the
// program. The test target defines CHARGER_SIM_PATH.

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
    // `output`: a file for its standard output; empty leaves it as it is.
    explicit ChargerSimProcess(std::vector<std::string> args,
                               const std::filesystem::path& output = {}) {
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
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

  private:
    pid_t pid_ = -1;
};

} // namespace brevant::testing
