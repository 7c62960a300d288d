#pragma once
// A forked child that prepares something (opens a device, takes a lock) and
// then stays alive until the test lets it go or kills it: another process
// for tests of what Brevant does about other processes. Forked, so only for
// tests that have no Qt object or thread (see run_in_child.h).

#include "testing/run_in_child.h"

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <unistd.h>
#include <utility>

namespace brevant::testing {

// A pipe whose ends are closed when it goes, however the test leaves.
class Pipe {
  public:
    Pipe() {
        if (::pipe2(ends_, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe2 failed");
        }
    }
    ~Pipe() {
        closeReading();
        closeWriting();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    int reading() const { return ends_[0]; }
    int writing() const { return ends_[1]; }
    void closeReading() { closeEnd(0); }
    void closeWriting() { closeEnd(1); }

  private:
    void closeEnd(int i) {
        if (ends_[i] >= 0) {
            ::close(ends_[i]);
            ends_[i] = -1;
        }
    }
    int ends_[2];
};

// Waits until the other end of `pipe` is closed by everyone.
inline void waitForClosing(const Pipe& pipe) {
    char ignored = 0;
    ssize_t n = 0;
    do {
        n = ::read(pipe.reading(), &ignored, 1);
    } while (n > 0 || (n < 0 && errno == EINTR));
}

// A process that does `prepare`, then stays alive until the test lets it go
// or kills it.
class WaitingChild {
  public:
    explicit WaitingChild(const std::function<void()>& prepare = [] {}) {
        pid_ = startInChild([&] {
            release_.closeWriting();
            prepare();
            ASSERT_EQ(::write(ready_.writing(), "r", 1), 1);
            waitForClosing(release_);
        });
        ready_.closeWriting();
        release_.closeReading();
        char done = 0;
        if (::read(ready_.reading(), &done, 1) != 1) {
            throw std::runtime_error("the waiting child failed to get ready");
        }
    }
    ~WaitingChild() { end(0); }
    WaitingChild(const WaitingChild&) = delete;
    WaitingChild& operator=(const WaitingChild&) = delete;

    pid_t pid() const { return pid_; }
    ChildResult kill(int signal) { return end(signal); }
    ChildResult letGo() { return end(0); }

  private:
    ChildResult end(int signal) {
        if (pid_ <= 0) {
            return {};
        }
        if (signal != 0) {
            ::kill(pid_, signal);
        }
        release_.closeWriting();
        return waitForChild(std::exchange(pid_, -1));
    }

    Pipe ready_;
    Pipe release_;
    pid_t pid_ = -1;
};

} // namespace brevant::testing
