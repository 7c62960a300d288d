#pragma once
// A program in a process of its own, its output and errors in files.

#include "testing/event_loop.h"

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

// A program in a process of its own, its output and errors in files; killed
// at the end of the test if it still runs.
class ChildProcess {
  public:
    ChildProcess(const std::string& program, std::vector<std::string> args,
                 const std::filesystem::path& output, const std::filesystem::path& errors) {
        args.insert(args.begin(), program);
        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                           O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(),
                                           O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
        }
        ::posix_spawn_file_actions_destroy(&actions);
    }
    ~ChildProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            reap(0);
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }

    // Sends `signal` and returns the exit status.
    int stop(int signal = SIGTERM) {
        ::kill(pid_, signal);
        return exitStatus();
    }

    // The exit status of a run that ends by itself; -1 for one that has not
    // ended within the hang guard (it is killed).
    int exitStatus() {
        if (!waitFor([&] { return pid_ <= 0 || reap(WNOHANG) != kRunning; })) {
            return -1;
        }
        return status_;
    }

  private:
    static constexpr int kRunning = -2;

    int reap(int options) {
        int status = 0;
        if (::waitpid(pid_, &status, options) == 0) {
            return kRunning;
        }
        pid_ = -1;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return status_;
    }

    pid_t pid_ = -1;
    int status_ = -1;
};

} // namespace brevant::testing
