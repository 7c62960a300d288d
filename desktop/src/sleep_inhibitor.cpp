/*
 * Keeps the machine awake by holding a descriptor that logind hands out. take() first drops what
 * is held, sends an asynchronous Inhibit call and returns without a lock; the reply handler stores
 * the descriptor later, if that call is still the wanted one. release() empties the stored
 * descriptor and disowns a pending reply, both through state the handler shares. Failures reach
 * the warning callback once per object.
 */
#include "desktop/sleep_inhibitor.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace brevant {

SleepInhibitor::SleepInhibitor(QDBusConnection bus, BusWarning warn)
    : bus_(std::move(bus)), warn_(std::move(warn)), replies_(std::make_unique<QObject>()) {}

SleepInhibitor::~SleepInhibitor() = default;

void SleepInhibitor::take() {
    release();
    if (!bus_.isConnected()) {
        warn("no system bus, the machine may suspend during a charge");
        return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                       "org.freedesktop.login1.Manager", "Inhibit");
    call << QString("sleep") << QString("Brevant") << QString("Recording a charge")
         << QString("block");
    const std::uint64_t request = ++requests_;
    // If this take() gets number 5 and a later one gets 6, reply 5 differs from wanted_ and its
    // descriptor is dropped, while reply 6 is kept.
    wanted_ = request;
    // As parent and connection context, replies_ ends pending handlers when it is destroyed, so
    // none runs with a dangling this.
    auto* reply = new QDBusPendingCallWatcher(bus_.asyncCall(call), replies_.get());
    QObject::connect(reply, &QDBusPendingCallWatcher::finished, replies_.get(),
                     [this, request](QDBusPendingCallWatcher* finished) {
                         const QDBusPendingReply<QDBusUnixFileDescriptor> answer = *finished;
                         if (answer.isError()) {
                             warn("the machine may suspend during a charge: " +
                                  answer.error().message());
                         } else if (request == wanted_) {
                             lock_ = answer.value();
                         }
                         // The reply holds a copy of the descriptor: it must
                         // go for a lock let go to be closed.
                         finished->deleteLater();
                     });
}

void SleepInhibitor::release() {
    // No request is wanted now, so a reply still on its way is not stored.
    wanted_ = 0;
    lock_ = QDBusUnixFileDescriptor();
}

void SleepInhibitor::warn(const QString& message) {
    if (!warned_ && warn_) {
        warned_ = true;
        warn_(message);
    }
}

} // namespace brevant
