#include "seriallink/serial_port.h"

#include "common/errors.h"
#include "seriallink/frame_extraction.h"
#include "seriallink/port_table.h"
#include "seriallink/serial_device.h"

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <iostream>
#include <poll.h>
#include <unistd.h>
#include <vector>

namespace brevant {

namespace {

// Large enough for everything 115200 bits/s can queue in a pause; a read
// that finds more simply takes the rest after the next pause.
constexpr std::size_t kBatchLimit = 64 * 1024;

} // namespace

struct SerialPort::Connection {
    std::string path;
    SerialDevice device;
    // Parent of the notifier and the timers. They may be on the stack (a
    // close from inside a frame handler), so a close lets go of them later.
    std::unique_ptr<QObject> watch = std::make_unique<QObject>();
    QSocketNotifier* notifier = nullptr;
    QTimer* resume = nullptr;    // ends the pause after a read that found bytes
    QTimer* timeLimit = nullptr; // the open frame's time limit
    bool lost = false;

    void stopWatching() {
        notifier->setEnabled(false);
        resume->stop();
        timeLimit->stop();
        watch.release()->deleteLater();
    }
};

SerialPort::SerialPort(PortTable& ports, FrameExtraction& extraction,
                       std::filesystem::path traceDirectory)
    : ports_(ports), extraction_(extraction), trace_(std::move(traceDirectory)) {}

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
}

void SerialPort::setErrorReport(ErrorReport report) {
    report_ = std::move(report);
}

void SerialPort::report(std::exception_ptr error) const {
    try {
        if (report_) {
            report_(error);
            return;
        }
        std::rethrow_exception(error);
    } catch (const BrevantError& e) {
        std::cerr << e.message() << '\n';
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
    } catch (...) {
        std::cerr << "Unknown error\n";
    }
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

void SerialPort::open() {
    if (current_) {
        return;
    }
    const auto path = ports_.devicePath(comNumber_);
    if (!path) {
        throw EPortError(kBadIdText);
    }
    auto connection = std::make_shared<Connection>();
    connection->device = SerialDevice::open(*path);
    connection->path = *path;

    Connection* c = connection.get();
    c->notifier = new QSocketNotifier(c->device.fd(), QSocketNotifier::Read, c->watch.get());
    QObject::connect(c->notifier, &QSocketNotifier::activated, c->watch.get(), [this, c] {
        if (current_.get() == c) {
            readDevice(current_);
        }
    });
    c->resume = new QTimer(c->watch.get());
    c->resume->setSingleShot(true);
    c->resume->setInterval(kMinPassMilliseconds);
    QObject::connect(c->resume, &QTimer::timeout, c->watch.get(), [c] {
        if (!c->lost) {
            c->notifier->setEnabled(true);
        }
    });
    c->timeLimit = new QTimer(c->watch.get());
    c->timeLimit->setInterval(kTimeLimitCheckMilliseconds);
    QObject::connect(c->timeLimit, &QTimer::timeout, c->watch.get(),
                     [this] { extraction_.checkTimeLimit(); });

    extraction_.portOpened();
    trace_.connectionOpened();
    c->timeLimit->start();
    current_ = std::move(connection);
}

void SerialPort::close() {
    if (!current_) {
        return;
    }
    trace_.connectionClosing();
    std::shared_ptr<Connection> connection = std::move(current_);
    connection->stopWatching();
    extraction_.portClosing();
    connection->device.close();
}

void SerialPort::readDevice(const std::shared_ptr<Connection>& current) {
    // Kept alive here: a frame handler may close the port.
    const std::shared_ptr<Connection> connection = current;
    Connection& c = *connection;
    const int fd = c.device.fd();

    // Everything queued, as one batch. A hung-up device reads 0 bytes or
    // fails with EIO, or reports POLLHUP without any byte.
    std::vector<std::uint8_t> batch;
    std::uint8_t chunk[4096];
    while (batch.size() < kBatchLimit) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n > 0) {
            batch.insert(batch.end(), chunk, chunk + n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            c.lost = true;
        }
        break;
    }
    if (batch.empty() && !c.lost) {
        pollfd state{fd, POLLIN, 0};
        if (::poll(&state, 1, 0) > 0 && (state.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            c.lost = true;
        }
    }
    // A hung-up descriptor stays readable: watching it on would spin. A read
    // that found bytes waits out a short pause, so that the next one finds a
    // batch of frames instead of a wake-up for each (a charger at line rate
    // sends one every 1.4 ms).
    c.notifier->setEnabled(false);
    if (!c.lost && !batch.empty()) {
        c.resume->start();
    } else if (!c.lost) {
        c.notifier->setEnabled(true);
    }

    if (!batch.empty()) {
        trace_.record(batch);
        bytesReceived_ += batch.size();
        cutAndHandOff(batch);
    }
    if (c.lost && current_ == connection) {
        deviceLost(connection);
    }
}

void SerialPort::cutAndHandOff(std::span<const std::uint8_t> bytes) {
    // The error boundary of the frame handlers. After a handler's exception
    // is shown, the frames behind it go on.
    for (;;) {
        try {
            extraction_.receive(bytes);
            break;
        } catch (...) {
            report(std::current_exception());
            bytes = {};
        }
    }
    if (extraction_.handingOff()) {
        return; // the outermost call hands the queued frames over and counts
    }
    if (const auto dropped = extraction_.takeDroppedFrames(); dropped > 0) {
        report(std::make_exception_ptr(EPortError(
            std::to_string(dropped) + " frames were dropped while a frame handler was busy")));
    }
}

void SerialPort::deviceLost(const std::shared_ptr<Connection>& connection) {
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
    report(std::make_exception_ptr(EPortError("Device " + connection->path + " disconnected")));
    if (closeError) {
        report(closeError);
    }
}

} // namespace brevant
