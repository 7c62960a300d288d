// Closing and reopening the port many thousand times under a stream of
// frames: a close must never hang, a closed connection must deliver nothing
// afterwards (its notifier and timers may still have events queued), and
// each new connection must read again.

#include "common/errors.h"
#include "port_on_fake_charger.h"
#include "testing/charger_frames.h"
#include "testing/event_loop.h"
#include "testing/frame_stream.h"
#include "testing/stress_rounds.h"

#include <QCoreApplication>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace brevant {
namespace {

using testing::FrameStream;
using testing::numberedFrame;
using testing::waitFor;

// Ends the process with a message when the test stops making progress: a
// deadlock then names its round instead of waiting for the runner's
// time-out.
class Watchdog {
  public:
    explicit Watchdog(std::chrono::seconds limit) : limit_(limit) {
        thread_ = std::thread([this] { run(); });
    }
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    void progress(int round) {
        std::lock_guard lock(mutex_);
        round_ = round;
        ++ticks_;
        changed_.notify_all();
    }

  private:
    void run() {
        std::unique_lock lock(mutex_);
        while (!done_) {
            const long before = ticks_;
            if (!changed_.wait_for(lock, limit_, [&] { return done_ || ticks_ != before; })) {
                std::fprintf(stderr, "no progress for %lld s at round %d: deadlock\n",
                             static_cast<long long>(limit_.count()), round_);
                std::abort();
            }
        }
    }

    std::chrono::seconds limit_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
    long ticks_ = 0;
    int round_ = -1;
    std::thread thread_;
};

class SerialPortUnderLoad : public ::testing::Test, protected port_testing::PortOnFakeCharger {};

TEST_F(SerialPortUnderLoad, ClosesAndReopensUnderAStreamOfFramesDeliverNothingLate) {
    testing::ensureCoreApplication();

    int handled = 0;
    int handledAtClose = -1;
    int closeAt = -1; // a handler closes the port at this count
    extraction.add(kStatusFrameFormat, [&](std::span<const std::uint8_t>) {
        ++handled;
        if (handled == closeAt) {
            port.close();
            handledAtClose = handled;
        }
    });
    std::vector<std::string> reports;
    port.setErrorReport([&](std::exception_ptr e) { reports.push_back(messageOf(e)); });

    const int rounds = testing::stressRounds(testing::kClosesUnderLoad);
    FrameStream stream(charger, numberedFrame, std::chrono::microseconds(100));
    Watchdog watchdog(std::chrono::seconds(60));
    for (int round = 0; round < rounds; ++round) {
        watchdog.progress(round);
        const int handledAtOpen = handled;
        const std::uint64_t receivedAtOpen = port.bytesReceived();
        port.open();
        // Three ways to meet the connection. One in full flow takes every
        // tenth round only: after each read the port pauses, so these rounds
        // are the slow ones.
        const int way = round % 10 == 9 ? 1 : (round % 2 == 0 ? 0 : 2);
        handledAtClose = -1;
        if (way == 1) {
            // In full flow: a few frames through first, then a close from
            // inside a handler, with the rest of its batch still to cut.
            closeAt = handledAtOpen + 3;
            ASSERT_TRUE(waitFor([&] { return !port.isOpen(); })) << "round " << round;
        } else if (way == 2) {
            // Queued in the event loop behind the new connection's first
            // read, as a click on Start would be; the pause after that read
            // may still be running.
            ASSERT_TRUE(waitFor([&] { return port.bytesReceived() > receivedAtOpen; }))
                << "round " << round << ": the new connection read nothing";
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [&] {
                    handledAtClose = handled;
                    port.close();
                },
                Qt::QueuedConnection);
            ASSERT_TRUE(waitFor([&] { return !port.isOpen(); })) << "round " << round;
        } else {
            // Right after the open, with bytes already waiting in the line.
            handledAtClose = handled;
            port.close();
        }
        ASSERT_FALSE(port.isOpen());
        // Whatever the closed connection left queued in the event loop comes
        // to nothing.
        QCoreApplication::processEvents();
        ASSERT_EQ(handled, handledAtClose) << "a handler ran after the close, round " << round;
    }
    EXPECT_TRUE(reports.empty()) << reports.front();

    // The port still works after all that.
    port.open();
    const int before = handled;
    EXPECT_TRUE(waitFor([&] { return handled >= before + 5; }));
    port.close();
}

} // namespace
} // namespace brevant
