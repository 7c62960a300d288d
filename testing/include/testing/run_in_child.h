#pragma once
// Runs part of a test in a forked child process: a check that may hang (with
// a time limit), a writer to be killed at some moment, a check under other
// limits or another user. Whatever happens in the child, it ends there: an
// exception or a failed gtest assertion becomes a non-zero exit status with
// the reason on stderr, and the child always leaves through _exit(), so it
// never returns into gtest to run the rest of the suite a second time.
//
// Fork only while the process has no Qt object and no thread besides the
// main one: the child gets only the forking thread, and a lock that another
// thread held at that moment (Qt's, the allocator's) stays locked in it
// forever.

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <type_traits>
#include <unistd.h>
#include <utility>

namespace brevant::testing {

// How a child ended.
struct ChildResult {
    bool started = false; // false when fork() or waitpid() failed
    bool exited = false;  // through exit: exitCode holds its status
    int exitCode = -1;
    int signal = 0; // the signal that ended it; SIGALRM when its time ran out

    bool succeeded() const { return exited && exitCode == 0; }
    bool exitedWith(int code) const { return exited && exitCode == code; }
    bool killedBy(int sig) const { return started && !exited && signal == sig; }
};

inline std::ostream& operator<<(std::ostream& os, const ChildResult& result) {
    if (!result.started) {
        return os << "the child could not be started or waited for";
    }
    if (result.exited) {
        return os << "the child exited with status " << result.exitCode;
    }
    os << "the child was ended by signal " << result.signal << " (" << ::strsignal(result.signal)
       << ")";
    if (result.signal == SIGALRM) {
        os << ": its time limit ran out";
    }
    return os;
}

// The status of a child whose body raised an exception or failed a gtest
// assertion, whatever it returned.
inline constexpr int kChildFailedStatus = 1;

namespace run_in_child_detail {

inline int failuresSoFar() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (test == nullptr) {
        return 0;
    }
    const ::testing::TestResult* result = test->result();
    int failures = 0;
    for (int i = 0; i < result->total_part_count(); ++i) {
        failures += result->GetTestPartResult(i).failed() ? 1 : 0;
    }
    return failures;
}

// The child's whole life after fork().
[[noreturn]] inline void runBodyAndExit(const std::function<int()>& body,
                                        std::chrono::seconds timeLimit) {
    if (timeLimit.count() > 0) {
        ::alarm(static_cast<unsigned>(timeLimit.count()));
    }
    // Failures the test had before the fork are the parent's, not the body's.
    const int failuresBefore = failuresSoFar();
    int status = kChildFailedStatus;
    try {
        status = body();
        if (failuresSoFar() > failuresBefore) {
            std::fprintf(stderr, "the child failed an assertion (above)\n");
            status = kChildFailedStatus;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "the child raised: %s\n", e.what());
        status = kChildFailedStatus;
    } catch (...) {
        std::fprintf(stderr, "the child raised something that is no std::exception\n");
        status = kChildFailedStatus;
    }
    std::fflush(nullptr);
    ::_exit(status);
}

template <typename Body> std::function<int()> asExitStatus(Body&& body) {
    if constexpr (std::is_void_v<std::invoke_result_t<Body&>>) {
        return [body = std::forward<Body>(body)]() mutable {
            body();
            return 0;
        };
    } else {
        return [body = std::forward<Body>(body)]() mutable { return static_cast<int>(body()); };
    }
}

} // namespace run_in_child_detail

// Starts `body` (returning void, or the exit status as an int) in a child and
// returns its pid without waiting for it; -1 when fork() failed. The caller
// must collect the child with waitForChild(). With a time limit, the child is
// ended by SIGALRM once it has run that long.
template <typename Body>
pid_t startInChild(Body&& body, std::chrono::seconds timeLimit = std::chrono::seconds::zero()) {
    std::function<int()> exitStatus = run_in_child_detail::asExitStatus(std::forward<Body>(body));
    // What is still buffered would otherwise be written twice, once by each.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        run_in_child_detail::runBodyAndExit(exitStatus, timeLimit);
    }
    return child;
}

inline ChildResult waitForChild(pid_t child) {
    ChildResult result;
    if (child <= 0) {
        return result;
    }
    int status = 0;
    pid_t waited = -1;
    do {
        waited = ::waitpid(child, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited != child) {
        return result;
    }
    result.started = true;
    if (WIFEXITED(status)) {
        result.exited = true;
        result.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

// Runs `body` in a child and waits for it to end.
template <typename Body>
ChildResult runInChild(Body&& body, std::chrono::seconds timeLimit = std::chrono::seconds::zero()) {
    return waitForChild(startInChild(std::forward<Body>(body), timeLimit));
}

} // namespace brevant::testing
