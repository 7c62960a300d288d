#pragma once
// Waiting in tests: the test's thread plays the GUI thread and serves the Qt
// event loop while it waits, as the application's would, so the serial
// port's reads and posted calls are served the moment they are due.
//
// A test waits only for something to happen. To show that something did
// NOT happen (a second report, a handler after a close), it waits for a
// later event that proves the moment has passed, never for a while.

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QTimer>
#include <chrono>
#include <memory>

namespace brevant::testing {

// Long enough for any wait on a loaded machine; it ends a hang, nothing else.
inline constexpr std::chrono::milliseconds kHangLimit = std::chrono::seconds(30);

// For tests that have no QApplication of their own.
inline void ensureCoreApplication() {
    if (QCoreApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "brevant-tests";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);
    }
}

// Serves the event loop until `condition` holds. False when it did not
// within `limit`, which only guards against a hang.
template <typename Condition>
bool waitFor(Condition condition, std::chrono::milliseconds limit = kHangLimit) {
    if (condition()) {
        return true;
    }
    QEventLoop loop;
    QTimer check;
    check.setInterval(1);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (condition()) {
            loop.quit();
        }
    });
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, &loop, &QEventLoop::quit);
    check.start();
    giveUp.start(limit);
    loop.exec();
    return condition();
}

// Serves every event posted to this thread before the call (reads,
// reports) and returns once they have all run: a call queued behind them
// has. False only when that did not happen within `limit`.
inline bool servePostedEvents(std::chrono::milliseconds limit = kHangLimit) {
    auto reached = std::make_shared<bool>(false);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [reached] { *reached = true; }, Qt::QueuedConnection);
    return waitFor([&] { return *reached; }, limit);
}

} // namespace brevant::testing
