#pragma once
// A charger streaming frames: a thread of its own writes a frame into the
// charger's end every `pause`, until the stream is stopped or the charger
// is unplugged in the middle of it. Like a real charger it never waits for
// its listener: a frame that finds the device's queue full is dropped, or
// cut where the queue ran full.

#include "testing/fake_charger.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>

namespace brevant::testing {

class FrameStream {
  public:
    // The frame to send as the `sequence`th; the sequence rises with each
    // frame sent whole.
    using FrameAt = std::function<std::string(int sequence)>;

    FrameStream(FakeCharger& charger, FrameAt frameAt, std::chrono::microseconds pause)
        : charger_(charger), master_(charger.master()), frameAt_(std::move(frameAt)),
          pause_(pause) {
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
        thread_ = std::thread([this] { run(); });
    }
    // Stops the stream; the charger stays plugged in, unless it was unplugged.
    ~FrameStream() { stop(); }
    FrameStream(const FrameStream&) = delete;
    FrameStream& operator=(const FrameStream&) = delete;

    // The stream's thread unplugs the charger right after a frame, so the
    // device goes away in the middle of the stream. Returns once it is gone.
    void unplugMidStream() {
        unplugRequested_ = true;
        stop();
    }

    // True once a frame found the device's queue full: its reader had stopped
    // reading for a long while.
    bool metFullQueue() const { return metFullQueue_; }
    // Frames written whole so far.
    int framesSent() const { return framesSent_; }

  private:
    void stop() {
        stopRequested_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
    }

    void run() {
        int sequence = 0;
        for (;;) {
            const std::string frame = frameAt_(sequence);
            const ssize_t n = ::write(master_, frame.data(), frame.size());
            if (n == static_cast<ssize_t>(frame.size())) {
                ++sequence;
                ++framesSent_;
            } else if (n < 0 && errno == EAGAIN) {
                metFullQueue_ = true;
            }
            if (unplugRequested_) {
                charger_.unplug();
                return;
            }
            if (stopRequested_) {
                return;
            }
            std::this_thread::sleep_for(pause_);
        }
    }

    FakeCharger& charger_;
    const int master_;
    FrameAt frameAt_;
    std::chrono::microseconds pause_;
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> unplugRequested_{false};
    std::atomic<bool> metFullQueue_{false};
    std::atomic<int> framesSent_{0};
    std::thread thread_;
};

} // namespace brevant::testing
