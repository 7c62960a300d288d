#include "seriallink/serial_port.h"

#include "common/errors.h"
#include "seriallink/device_access.h"
#include "seriallink/device_lock.h"
#include "seriallink/frame_extraction.h"
#include "seriallink/port_table.h"
#include "seriallink/serial_device.h"

#include <QElapsedTimer>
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
    DeviceLock lock;
    SerialDevice device;
    bool reconnects = false; // opened under a name that stands for one board
    // Parent of the notifier and the timers. They may be on the stack (a
    // close from inside a frame handler), so a close lets go of them later.
    std::unique_ptr<QObject> watch = std::make_unique<QObject>();
    QSocketNotifier* notifier = nullptr;
    // Ends the pause after a read that found bytes: a pace of the reads,
    // on the event loop whatever clock the charge is counted on.
    QTimer* resume = nullptr;
    std::unique_ptr<Timer> timeLimit; // the open frame's time limit
    bool lost = false;

    void stopWatching() {
        notifier->setEnabled(false);
        resume->stop();
        timeLimit.reset();
        watch.release()->deleteLater();
    }
};

struct SerialPort::Awaited {
    std::string path;
    std::unique_ptr<Timer> poll;
    std::unique_ptr<Timer> longLoss;
};

SerialPort::SerialPort(PortTable& ports, FrameExtraction& extraction,
                       std::filesystem::path traceDirectory, TimeSource& time)
    : ports_(ports), extraction_(extraction), time_(time), trace_(std::move(traceDirectory)) {}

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

void SerialPort::setFrameFailureReport(ErrorReport report) {
    frameFailureReport_ = std::move(report);
}

void SerialPort::setDroppedFramesReport(std::function<void(std::uint64_t)> report) {
    droppedFramesReport_ = std::move(report);
}

bool SerialPort::framesHeld() const {
    return extraction_.held();
}

void SerialPort::releaseFrames() {
    if (!extraction_.held()) {
        return;
    }
    extraction_.release();
    if (!reportingFrameFailure_ && !extraction_.handingOff()) {
        // Told later, from the event loop: the waiting frames go on from here.
        // (Told at once, from inside the report, cutAndHandOff goes on with
        // them itself, without a call deeper for every failure.)
        cutAndHandOff({});
    }
}

void SerialPort::frameFailed(std::exception_ptr error) {
    // The frames wait while the failure is told: a box's own event loop
    // reads the line, and would hand the next frames to the handlers, and
    // their failures would open box upon box.
    extraction_.hold();
    if (!frameFailureReport_) {
        report(error);
        extraction_.release();
        return;
    }
    reportingFrameFailure_ = true;
    try {
        frameFailureReport_(error);
    } catch (...) {
        reportingFrameFailure_ = false;
        throw;
    }
    reportingFrameFailure_ = false;
}

void SerialPort::setLinkEvents(LinkEventHandler handler) {
    linkEvents_ = std::move(handler);
}

void SerialPort::tell(LinkEvent::Kind kind, const std::string& device) const {
    if (linkEvents_) {
        linkEvents_(LinkEvent{kind, device, {}});
    }
}

void SerialPort::tellStaleLocks(const Connection& connection) {
    for (const std::filesystem::path& file : connection.lock.staleLocksInTheWay()) {
        // Once: a board that comes and goes all day meets the same lock.
        if (staleLocksTold_.insert(connection.path + '\n' + file.string()).second && linkEvents_) {
            linkEvents_(LinkEvent{LinkEvent::Kind::StaleLockInTheWay, connection.path, file});
        }
    }
}

std::string SerialPort::awaitedDevice() const {
    return awaited_ ? awaited_->path : std::string();
}

std::shared_ptr<SerialPort::Connection> SerialPort::openLine(const std::string& path) const {
    const DeviceFolders& folders = ports_.folders();
    // Opening a tty at all raises DTR, which resets many boards, so a device
    // that another program uses is refused before it is touched.
    if (DeviceHolders::scan(folders.proc).heldByAnother(path)) {
        throw EPortError(kAlreadyOpenText);
    }
    auto connection = std::make_shared<Connection>();
    connection->lock = DeviceLock::acquire(path, folders.lockFolders, folders.dev);
    connection->device = SerialDevice::open(path);
    connection->path = path;
    connection->reconnects = PortTable::namesOneBoard(path);
    return connection;
}

void SerialPort::open() {
    if (current_) {
        return;
    }
    close(); // ends a waiting
    const auto path = ports_.devicePath(comNumber_);
    if (!path) {
        throw EPortError(kBadIdText);
    }
    auto connection = openLine(*path);
    extraction_.portOpened();
    trace_.connectionOpened();
    watch(connection);
    tellStaleLocks(*connection);
}

void SerialPort::watch(const std::shared_ptr<Connection>& connection) {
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
    c->timeLimit = time_.timer([this] { extraction_.checkTimeLimit(); });
    c->timeLimit->start(std::chrono::milliseconds(kTimeLimitCheckMilliseconds));
    current_ = connection;
}

std::string SerialPort::watchState() const {
    if (!current_) {
        return "no device";
    }
    const Connection& c = *current_;
    return std::string("notifier ") + (c.notifier->isEnabled() ? "on" : "off") + ", pause " +
           (c.resume->isActive() ? "running" : "stopped") + (c.lost ? ", lost" : "");
}

void SerialPort::close() {
    if (awaited_) {
        trace_.connectionClosing();
        const std::string device = awaited_->path;
        awaited_.reset();
        extraction_.portClosing();
        tell(LinkEvent::Kind::Ended, device);
        return;
    }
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
    // NOLINTNEXTLINE(performance-unnecessary-copy-initialization)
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
    // The error boundary of the frame handlers. After a handler's failure
    // has been told, the frames behind it go on.
    for (;;) {
        try {
            extraction_.receive(bytes);
            break;
        } catch (...) {
            bytes = {};
            frameFailed(std::current_exception());
            if (extraction_.held()) {
                break; // told later; releaseFrames() goes on
            }
        }
    }
    if (extraction_.handingOff()) {
        return; // the outermost call hands the queued frames over and counts
    }
    if (const auto dropped = extraction_.takeDroppedFrames(); dropped > 0) {
        if (droppedFramesReport_) {
            droppedFramesReport_(dropped);
        } else {
            report(std::make_exception_ptr(EPortError(
                std::to_string(dropped) + " frames were dropped while a frame handler was busy")));
        }
    }
}

void SerialPort::deviceLost(const std::shared_ptr<Connection>& connection) {
    if (connection->reconnects) {
        awaitDevice(connection);
        return;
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
    report(std::make_exception_ptr(EPortError("Device " + connection->path + " disconnected")));
    if (closeError) {
        report(closeError);
    }
}

void SerialPort::awaitDevice(const std::shared_ptr<Connection>& connection) {
    // The connection stays, without its device: the trace is not written
    // and the extraction keeps its queue.
    current_.reset();
    connection->stopWatching();
    extraction_.lineInterrupted();
    connection->device.close();
    connection->lock.release();

    awaited_ = std::make_unique<Awaited>();
    Awaited& a = *awaited_;
    a.path = connection->path;
    a.poll = time_.timer([this] { lookForAwaitedDevice(); });
    a.poll->start(std::chrono::milliseconds(kReconnectPollMilliseconds));
    a.longLoss =
        time_.timer([this, device = a.path] { tell(LinkEvent::Kind::StillAway, device); }, true);
    a.longLoss->start(longLoss_);
    tell(LinkEvent::Kind::Waiting, a.path);
}

void SerialPort::lookForAwaitedDevice() {
    const std::string path = awaited_->path;
    ++reconnectAttempts_;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        return;
    }
    std::shared_ptr<Connection> connection;
    try {
        connection = openLine(path);
    } catch (const BrevantError&) {
        // Right after a device appears, udev is still setting its rights and
        // a modem manager may be looking at it: refused opens count as
        // still away.
        return;
    }
    awaited_.reset();
    watch(connection);
    tell(LinkEvent::Kind::Back, path);
    tellStaleLocks(*connection);
}

} // namespace brevant
