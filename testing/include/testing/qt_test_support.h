#pragma once
// The event loop of the tests that hand calls to the GUI thread: the test's
// main thread plays the GUI thread.

#include "common/errors.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <exception>
#include <functional>
#include <string>
#include <thread>

namespace brevant::test_support {

inline void ensureCoreApplication() {
    if (QCoreApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "brevant-tests";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);
    }
}

// Serves the event loop until `done` holds; false when it never did within
// the (generous) limit, which only guards against a hang.
// An event loop like the application's, so hand-offs are served the moment
// they are posted.
inline bool serveEventsUntil(const std::function<bool()>& done,
                             std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    if (done()) {
        return true;
    }
    QEventLoop loop;
    QTimer check;
    check.setInterval(1);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done()) {
            loop.quit();
        }
    });
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    check.start();
    loop.exec();
    return done();
}

inline std::string messageOf(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const BrevantError& e) {
        return e.message();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "?";
    }
}

} // namespace brevant::test_support
