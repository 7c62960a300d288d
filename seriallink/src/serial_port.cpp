#include "seriallink/serial_port.h"

#include "common/errors.h"
#include "seriallink/frame_extraction.h"
#include "seriallink/port_table.h"
#include "seriallink/serial_device.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace brevant {

namespace {

// Large enough for everything 115200 bits/s can queue between two passes;
// a pass that finds more simply takes the rest in the next pass.
constexpr std::size_t kBatchLimit = 64 * 1024;

} // namespace

struct SerialPort::Connection {
    // The port joins the thread before it lets go of the connection.
    ~Connection() {
        if (wakeFd >= 0) {
            ::close(wakeFd);
        }
    }

    void requestStop() {
        {
            std::lock_guard lock(mutex);
            stop = true;
        }
        changed.notify_all();
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wakeFd, &one, sizeof one);
    }

    bool stopping() const {
        std::lock_guard lock(mutex);
        return stop;
    }

    void markFinished() {
        {
            std::lock_guard lock(mutex);
            finished = true;
        }
        changed.notify_all();
    }

    bool isFinished() const {
        std::lock_guard lock(mutex);
        return finished;
    }

    const SerialPort* port = nullptr;
    std::uint64_t id = 0;
    std::string path;
    SerialDevice device;
    int deviceFd = -1; // the reception thread's copy
    int wakeFd = -1;
    std::shared_ptr<GuiHandoff::Gate> gate;
    std::vector<std::shared_ptr<Connection>> predecessors;
    std::thread thread;

    mutable std::mutex mutex;
    std::condition_variable changed;
    bool stop = false;
    bool finished = false;
};

thread_local SerialPort::Connection* SerialPort::tlsConnection_ = nullptr;

SerialPort::SerialPort(PortTable& ports, FrameExtraction& extraction,
                       std::filesystem::path traceDirectory)
    : ports_(ports), extraction_(extraction), trace_(std::move(traceDirectory)),
      directGate_(handoff_.openGate()) {}

SerialPort::~SerialPort() {
    try {
        close();
    } catch (const EFileError&) {
        // The trace of a run that ends without a regular close is lost;
        // the close itself has to happen regardless.
        try {
            close();
        } catch (...) {
        }
    }
    for (auto& connection : retired_) {
        connection->requestStop();
    }
    for (auto& connection : retired_) {
        connection->thread.join();
    }
    retired_.clear();
}

void SerialPort::setErrorReport(ErrorReport report) {
    handoff_.setErrorReport(std::move(report));
}

bool SerialPort::probe(int number) const {
    const auto path = ports_.devicePath(number);
    if (!path) {
        return false;
    }
    try {
        SerialDevice::open(*path);
        return true;
    } catch (const EPortError&) {
        return false;
    }
}

void SerialPort::reapFinished() {
    std::erase_if(retired_, [](const std::shared_ptr<Connection>& c) {
        if (!c->isFinished()) {
            return false;
        }
        c->thread.join();
        return true;
    });
}

void SerialPort::open() {
    reapFinished();
    if (current_) {
        return;
    }
    const auto path = ports_.devicePath(comNumber_);
    if (!path) {
        throw EPortError(kBadIdText);
    }
    auto connection = std::make_shared<Connection>();
    connection->device = SerialDevice::open(*path);
    connection->deviceFd = connection->device.fd();
    connection->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (connection->wakeFd < 0) {
        throw EPortError(*path + ": " + std::strerror(errno));
    }
    connection->port = this;
    connection->path = *path;
    connection->id = ++lastId_;
    connection->gate = handoff_.openGate();
    connection->predecessors = retired_;

    extraction_.portOpened();
    trace_.connectionOpened();
    try {
        connection->thread = std::thread([this, c = connection.get()] { receive(*c); });
    } catch (const std::system_error& e) {
        trace_.connectionFailed();
        extraction_.portClosing();
        throw EPortError(*path + ": " + e.code().message());
    }
    current_ = std::move(connection);
}

void SerialPort::close() {
    reapFinished();
    if (!current_) {
        return;
    }
    trace_.connectionClosing();

    std::shared_ptr<Connection> connection = std::move(current_);
    GuiHandoff::closeGate(*connection->gate);
    connection->requestStop();
    // Inside one of this connection's frame handlers its thread waits for us:
    // it finishes on its own once the handler returns.
    const bool insideOwnHandOff = connection->gate->running();
    if (!insideOwnHandOff) {
        connection->thread.join();
    }
    extraction_.portClosing();
    connection->device.close();
    if (insideOwnHandOff) {
        retired_.push_back(std::move(connection));
    }
}

bool SerialPort::handOff(const std::function<void()>& call) {
    Connection* connection = tlsConnection_;
    if (connection != nullptr && connection->port == this) {
        return handoff_.call(connection->gate, call);
    }
    return handoff_.call(directGate_, call);
}

void SerialPort::receive(Connection& c) {
    tlsConnection_ = &c;

    // A connection closed from inside its own frame handler may still be
    // finishing that frame; extraction takes one reception thread at a time.
    for (const auto& before : c.predecessors) {
        std::unique_lock lock(before->mutex);
        while (!before->finished && !c.stopping()) {
            before->changed.wait_for(lock, std::chrono::milliseconds(kPollMilliseconds));
        }
    }
    c.predecessors.clear();

    std::vector<std::uint8_t> batch;
    batch.reserve(8192);
    bool lost = false;
    while (!lost && !c.stopping()) {
        pollfd fds[2] = {{c.deviceFd, POLLIN, 0}, {c.wakeFd, POLLIN, 0}};
        const int ready = ::poll(fds, 2, kPollMilliseconds);
        const auto passStart = std::chrono::steady_clock::now();
        if (c.stopping()) {
            break;
        }
        if (ready < 0 && errno != EINTR) {
            lost = true;
        }
        batch.clear();
        if (ready > 0 && fds[0].revents != 0) {
            // Everything queued, as one batch. A hung-up device reports
            // POLLHUP or POLLERR and reads 0 bytes or fails with EIO.
            std::uint8_t chunk[4096];
            while (batch.size() < kBatchLimit) {
                const ssize_t n = ::read(c.deviceFd, chunk, sizeof chunk);
                if (n > 0) {
                    batch.insert(batch.end(), chunk, chunk + n);
                    continue;
                }
                if (n < 0 && errno == EINTR) {
                    continue;
                }
                if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                    lost = true;
                }
                break;
            }
            if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 && batch.empty()) {
                lost = true;
            }
        }
        try {
            if (!batch.empty()) {
                trace_.record(batch);
                bytesReceived_.fetch_add(batch.size(), std::memory_order_relaxed);
                // The whole batch crosses to the GUI thread in one hand-off and
                // is cut into frames there, so the handlers run directly and a
                // pass costs one wake-up of the GUI thread, not one per frame.
                handoff_.call(c.gate, [&] { extraction_.receive(batch); });
            }
            extraction_.checkTimeLimit();
        } catch (...) {
            handoff_.post([error = std::current_exception()] { std::rethrow_exception(error); });
        }
        if (!batch.empty() && !lost) {
            pauseAfterPass(c, passStart);
        }
    }
    if (lost && !c.stopping()) {
        handoff_.post([this, id = c.id, path = c.path] { deviceLost(id, path); });
    }
    tlsConnection_ = nullptr;
    c.markFinished();
}

void SerialPort::pauseAfterPass(Connection& c, std::chrono::steady_clock::time_point passStart) {
    // A charger at line rate delivers a frame every 1.4 ms, and each would
    // wake both threads. Waiting out the rest of a short interval lets the
    // kernel queue the following frames (115200 bit/s fill well under 1 KiB
    // of its buffer in that time), so each pass takes a batch of them; a
    // close still ends the wait at once.
    const auto elapsed = std::chrono::steady_clock::now() - passStart;
    const auto rest = std::chrono::milliseconds(kMinPassMilliseconds) - elapsed;
    const auto restMs = std::chrono::ceil<std::chrono::milliseconds>(rest).count();
    if (restMs <= 0) {
        return;
    }
    pollfd wake{c.wakeFd, POLLIN, 0};
    while (::poll(&wake, 1, static_cast<int>(restMs)) < 0 && errno == EINTR) {
    }
}

void SerialPort::deviceLost(std::uint64_t id, const std::string& path) {
    if (!current_ || current_->id != id) {
        return; // closed meanwhile
    }
    std::exception_ptr closeError;
    try {
        close();
    } catch (...) {
        closeError = std::current_exception();
        // The device is gone either way: finish the close.
        try {
            close();
        } catch (...) {
        }
    }
    handoff_.report(std::make_exception_ptr(EPortError("Device " + path + " disconnected")));
    if (closeError) {
        handoff_.report(closeError);
    }
}

} // namespace brevant
