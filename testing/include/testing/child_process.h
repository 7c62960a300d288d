#pragma once
// Runs a check in a child process that is killed after a few seconds, so a
// test of something that used to hang (or to read without end) fails instead
// of stopping the whole run.

#include <cstdio>
#include <exception>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace brevant::testing {

// True when `check` returned true within `seconds`. Its exceptions count as
// false, with their text on stderr.
inline bool passesInChildWithin(unsigned seconds, const std::function<bool()>& check) {
    std::fflush(nullptr);
    pid_t child = ::fork();
    if (child < 0) {
        return false;
    }
    if (child == 0) {
        ::alarm(seconds);
        bool passed = false;
        try {
            passed = check();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "raised: %s\n", e.what());
        }
        std::fflush(nullptr);
        ::_exit(passed ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace brevant::testing
