#pragma once
// A program in a process of its own, its output and errors in files.

#include "testing/unprivileged.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace brevant::testing {

class ChildProcess {
  public:
    // `output`, `errors`: files for its standard output and error; empty
    // leaves them as they are. `endSignal`: what ends it at the end of the
    // test if it still runs (SIGTERM lets a program put back what it
    // changed). `user`: the user it runs as, all supplementary groups given
    // up, for a test that runs as root; the files are opened as root.
    ChildProcess(const std::string& program, std::vector<std::string> args,
                 const std::filesystem::path& output = {}, const std::filesystem::path& errors = {},
                 int endSignal = SIGKILL, std::optional<UnprivilegedUser> user = std::nullopt)
        : endSignal_(endSignal) {
        args.insert(args.begin(), program);
        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        if (user) {
            pid_ = spawnAs(*user, program, argv.data(), output, errors);
            return;
        }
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
        if (::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
        }
        ::posix_spawn_file_actions_destroy(&actions);
    }
    ~ChildProcess() {
        if (pid_ > 0) {
            stop(endSignal_);
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    // Its process id while it runs; -1 once it has been collected.
    pid_t pid() const { return pid_; }

    // Sends `signal` and returns the exit status.
    int stop(int signal = SIGTERM) {
        if (pid_ > 0) {
            ::kill(pid_, signal);
        }
        return exitStatus();
    }

    // The exit status of a run that ends by itself (128 + the signal for one
    // ended by a signal). A run that has not ended within `limit`, which
    // only guards against a hang, is killed: -1.
    int exitStatus(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        const auto giveUp = std::chrono::steady_clock::now() + limit;
        while (pid_ > 0) {
            if (reap(WNOHANG) != kRunning) {
                return status_;
            }
            if (std::chrono::steady_clock::now() >= giveUp) {
                ::kill(pid_, SIGKILL);
                reap(0);
                return -1;
            }
            ::usleep(1000);
        }
        return status_;
    }

  private:
    static constexpr int kRunning = -2;

    // posix_spawn cannot change the user: fork, and between fork and exec
    // only calls that are safe in the child of a process with threads.
    static pid_t spawnAs(const UnprivilegedUser& user, const std::string& program,
                         char* const argv[], const std::filesystem::path& output,
                         const std::filesystem::path& errors) {
        const pid_t pid = ::fork();
        if (pid != 0) {
            return pid; // -1 when fork() failed
        }
        if (!redirect(output, STDOUT_FILENO) || !redirect(errors, STDERR_FILENO) ||
            ::setgroups(0, nullptr) != 0 || ::setgid(user.gid) != 0 || ::setuid(user.uid) != 0) {
            ::_exit(126);
        }
        ::execve(program.c_str(), argv, environ);
        ::_exit(127);
    }

    static bool redirect(const std::filesystem::path& file, int target) {
        if (file.empty()) {
            return true;
        }
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || ::dup2(fd, target) < 0) {
            return false;
        }
        ::close(fd);
        return true;
    }

    int reap(int options) {
        int status = 0;
        if (::waitpid(pid_, &status, options) == 0) {
            return kRunning;
        }
        pid_ = -1;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return status_;
    }

    int endSignal_;
    pid_t pid_ = -1;
    int status_ = -1;
};

} // namespace brevant::testing
