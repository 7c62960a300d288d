/*
 * Carries a signal from its handler to the event loop through a non-blocking pipe. The handler
 * writes one byte, the notifier wakes the loop, and the lambda there calls onStop_. The write end
 * is a file-wide variable because a signal handler is given no object to work on.
 */
#include "common/stop_signals.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace brevant {
namespace {

volatile sig_atomic_t writeEnd = -1;

void onSignal(int signal) {
    // The handler can interrupt code that is about to look at errno, so the value is put back.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    // A full pipe already holds a stop for the loop to read.
    [[maybe_unused]] const ssize_t n = ::write(writeEnd, &byte, 1);
    errno = saved;
}

void setHandler(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(signal, &action, nullptr);
}

} // namespace

StopSignals::StopSignals(std::function<void(int)> onStop, std::vector<int> handled)
    : onStop_(std::move(onStop)), handled_(std::move(handled)) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::runtime_error("cannot make the pipe for the stop signals");
    }
    readEnd_ = fds[0];
    writeEnd = fds[1];
    notifier_ = std::make_unique<QSocketNotifier>(readEnd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
        unsigned char byte = 0;
        int signal = 0;
        // Emptying the pipe merges signals that came together into one call with the last: SIGINT
        // then SIGTERM gives onStop_(SIGTERM).
        while (::read(readEnd_, &byte, 1) == 1) {
            signal = byte;
        }
        if (signal != 0) {
            onStop_(signal);
        }
    });
    // Installed last, when the pipe and its notifier are ready for the first signal.
    for (const int signal : handled_) {
        setHandler(signal, onSignal);
    }
}

StopSignals::~StopSignals() {
    // Handlers go first, so that none writes to a descriptor already closed.
    for (const int signal : handled_) {
        setHandler(signal, SIG_DFL);
    }
    notifier_.reset();
    ::close(writeEnd);
    writeEnd = -1;
    ::close(readEnd_);
}

} // namespace brevant
