/*
 * Plays the notification service and logind on a test bus, each as a virtual object that receives
 * raw messages. A constructor connects, registers the object and claims the service name;
 * handleMessage() then records each matching call and replies. Calls and test queries share the
 * records under a mutex. For logind, a reply carries the write end of a fresh pipe, and the read
 * end tells later whether every copy of it was closed. Replies can be held back and sent on
 * demand.
 */
#include "bus_stand_ins.h"

#include <QDBusUnixFileDescriptor>
#include <QUuid>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <unistd.h>

namespace brevant::testing {
namespace {

QDBusConnection connectAs(const QString& address, const QString& service, const QString& path,
                          QDBusVirtualObject* object) {
    QDBusConnection bus = QDBusConnection::connectToBus(
        address, "stand-in-" + QUuid::createUuid().toString(QUuid::WithoutBraces));
    // The object is registered before the name is claimed, so a client that finds the service also
    // finds its object.
    if (!bus.isConnected() || !bus.registerVirtualObject(path, object) ||
        !bus.registerService(service)) {
        throw std::runtime_error("cannot stand in for " + service.toStdString() + ": " +
                                 bus.lastError().message().toStdString());
    }
    return bus;
}

} // namespace

NotificationStandIn::NotificationStandIn(const QString& busAddress)
    : bus_(connectAs(busAddress, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                     this)) {}

NotificationStandIn::~NotificationStandIn() {
    bus_.unregisterObject("/org/freedesktop/Notifications");
    QDBusConnection::disconnectFromBus(bus_.name());
}

std::vector<Notification> NotificationStandIn::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

std::vector<std::string> NotificationStandIn::texts() const {
    std::vector<std::string> texts;
    for (const Notification& n : received()) {
        texts.push_back((n.summary + ": " + n.body).toStdString());
    }
    return texts;
}

QString NotificationStandIn::introspect(const QString&) const {
    return {};
}

bool NotificationStandIn::handleMessage(const QDBusMessage& message,
                                        const QDBusConnection& connection) {
    const QVariantList args = message.arguments();
    // Notify takes eight arguments; those kept are 0, 2, 3 and 4: application name, icon, summary
    // and body. Returning false leaves the message unhandled, and Qt answers it with an error.
    if (message.member() != "Notify" || args.size() != 8) {
        return false;
    }
    std::uint32_t id = 0;
    {
        std::lock_guard lock(mutex_);
        received_.push_back(
            {args[0].toString(), args[2].toString(), args[3].toString(), args[4].toString()});
        // The count after the push serves as the id, so the first notification gets 1 and no id is
        // 0.
        id = static_cast<std::uint32_t>(received_.size());
    }
    connection.send(message.createReply(QVariant::fromValue(id)));
    return true;
}

LoginManagerStandIn::LoginManagerStandIn(const QString& busAddress)
    : bus_(connectAs(busAddress, "org.freedesktop.login1", "/org/freedesktop/login1", this)) {}

LoginManagerStandIn::~LoginManagerStandIn() {
    bus_.unregisterObject("/org/freedesktop/login1");
    QDBusConnection::disconnectFromBus(bus_.name());
    for (const InhibitRequest& request : requests_) {
        if (request.keptEnd >= 0) {
            ::close(request.keptEnd);
        }
    }
}

void LoginManagerStandIn::holdAnswers(bool hold) {
    std::lock_guard lock(mutex_);
    hold_ = hold;
}

void LoginManagerStandIn::answerHeld() {
    std::vector<std::pair<QDBusMessage, std::size_t>> held;
    {
        std::lock_guard lock(mutex_);
        // The held calls are moved out under the lock and answered after it is dropped, because
        // answer() locks the same mutex, which is not recursive. The swap also leaves held_ empty,
        // so no call is answered twice.
        held.swap(held_);
    }
    for (const auto& [message, index] : held) {
        answer(message, index);
    }
}

std::vector<InhibitRequest> LoginManagerStandIn::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t LoginManagerStandIn::requestCount() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

bool LoginManagerStandIn::released(std::size_t index) const {
    int end = -1;
    {
        std::lock_guard lock(mutex_);
        // An unknown index, or a request not answered yet, counts as not released.
        if (index >= requests_.size() || requests_[index].keptEnd < 0) {
            return false;
        }
        end = requests_[index].keptEnd;
    }
    pollfd readable{end, POLLIN, 0};
    char byte = 0;
    // poll() with a zero timeout returns 0 while a write end is open and nothing was written, so
    // the result is false. Once the last write end is closed it returns 1 and read() gives 0
    // bytes, which is end-of-file.
    return ::poll(&readable, 1, 0) == 1 && ::read(end, &byte, 1) == 0;
}

QString LoginManagerStandIn::introspect(const QString&) const {
    return {};
}

bool LoginManagerStandIn::handleMessage(const QDBusMessage& message, const QDBusConnection&) {
    if (message.interface() != "org.freedesktop.login1.Manager" || message.member() != "Inhibit") {
        return false;
    }
    QStringList arguments;
    for (const QVariant& argument : message.arguments()) {
        arguments << argument.toString();
    }
    std::size_t index = 0;
    {
        std::lock_guard lock(mutex_);
        // requests_ only grows, so this index keeps naming the same request even when its answer
        // is sent much later.
        index = requests_.size();
        requests_.push_back({arguments, -1});
        if (hold_) {
            // Recording and holding happen under one lock, so a test that sees the request counted
            // can rely on answerHeld() finding it. The call still returns true, or Qt would answer
            // it with an error.
            held_.push_back({message, index});
            return true;
        }
    }
    answer(message, index);
    return true;
}

void LoginManagerStandIn::answer(const QDBusMessage& message, std::size_t index) {
    int ends[2];
    // Close-on-exec keeps a program started meanwhile from inheriting a write end, which would
    // delay end-of-file.
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::runtime_error("pipe failed");
    }
    {
        std::lock_guard lock(mutex_);
        // Stored before the reply is sent, so a client that has its lock can already be checked
        // with released().
        requests_[index].keptEnd = ends[0];
    }
    // The reply takes a copy; ours goes, so the kept end sees end-of-file
    // once Brevant closes its copy.
    QDBusUnixFileDescriptor lock(ends[1]);
    ::close(ends[1]);
    bus_.send(message.createReply(QVariant::fromValue(lock)));
}

} // namespace brevant::testing
