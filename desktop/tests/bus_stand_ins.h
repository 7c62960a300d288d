#pragma once
// Stand-ins for the services Brevant calls, each on a connection of its own
// to a test's bus: the notification service, recording every Notify, and
// logind, handing out one end of a pipe as the lock and keeping the other to
// see when the lock is let go.
//
// Calls reach them on the bus's thread; what they record is read under a
// lock.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QString>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace brevant::testing {

struct Notification {
    QString appName;
    QString icon;
    QString summary;
    QString body;
};

class NotificationStandIn : public QDBusVirtualObject {
  public:
    explicit NotificationStandIn(const QString& busAddress);
    ~NotificationStandIn() override;

    std::vector<Notification> received() const;
    // "<summary>: <body>" of each, in order.
    std::vector<std::string> texts() const;

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

  private:
    QDBusConnection bus_;
    mutable std::mutex mutex_;
    std::vector<Notification> received_;
};

struct InhibitRequest {
    QStringList arguments; // what, who, why, mode
    int keptEnd = -1;      // the read end of the pipe whose write end was sent; -1: not yet
};

class LoginManagerStandIn : public QDBusVirtualObject {
  public:
    explicit LoginManagerStandIn(const QString& busAddress);
    ~LoginManagerStandIn() override;

    // While held, calls are recorded but not answered until answerHeld().
    void holdAnswers(bool hold);
    void answerHeld();

    std::vector<InhibitRequest> requests() const;
    std::size_t requestCount() const;
    // The lock of request `index` was let go: its pipe reads end-of-file.
    bool released(std::size_t index) const;

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

  private:
    void answer(const QDBusMessage& message, std::size_t index);

    QDBusConnection bus_;
    mutable std::mutex mutex_;
    bool hold_ = false;
    std::vector<std::pair<QDBusMessage, std::size_t>> held_; // with their requests' index
    std::vector<InhibitRequest> requests_;
};

} // namespace brevant::testing
