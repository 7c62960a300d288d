#pragma once
// Frame extraction: cuts the charger's frames out of the received byte stream
// and hands each complete frame, in place, to its extractor's handler.
//
// Threading contract
// - receive() and checkTimeLimit() are called one call at a time, never from
//   inside a handler, but not necessarily on the same thread: the serial
//   port calls receive() on the GUI thread (one hand-off per reception pass)
//   and checkTimeLimit() on its reception thread between passes.
// - setEnabled(), portOpened() and portClosing() may be called from any
//   thread at any time, also while a handler is running, including from
//   inside the handler itself.
// - The engine has one mutex. It is never held while a handler runs, so a
//   handler may block on another thread that calls into the engine.
// - A handler is called synchronously on the thread that called receive();
//   the engine goes on only after it has returned. The frame points into the
//   pending bytes (no copy) and stays valid until the handler returns, even
//   when portClosing() is called meanwhile: the buffer is discarded only
//   after the handler has returned, and then everything pending is dropped.
// - Once portClosing() has returned, no frame is delivered any more, except
//   the one whose handler was already running.
// - A handler should not throw (the hand-off catches at its boundary). If one
//   does, the frame is completed as usual and the exception leaves receive();
//   the bytes behind the frame stay pending and are searched with the next
//   batch.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

namespace brevant {

// A complete frame: its bytes from the start byte through the last one.
using FrameHandler = std::function<void(std::span<const std::uint8_t> frame)>;

// Milliseconds of a monotonic clock; the time limit counts ticks of 55 ms.
using MillisecondClock = std::function<std::int64_t()>;

struct FrameFormat {
    std::string_view name;
    std::uint8_t startByte; // compared exactly (no case folding)
    std::uint8_t endByte;
    std::int32_t packetSize; // a frame is complete at this many bytes at the latest
    std::int32_t timeOutTicks;
};

inline constexpr std::int64_t kTickMilliseconds = 55;

// StatusFrames and StartFrames; searched in this order.
inline constexpr FrameFormat kStatusFrameFormat{"StatusFrame", 0x0A, 0x0D, 16, 2184};
inline constexpr FrameFormat kStartFrameFormat{"StartFrame", 'I', 0x0D, 22, 2184};

enum class ExtractorState {
    Idle,     // the port is closed
    Waiting,  // looking for its start byte
    Owner,    // collecting the one open frame
    Disarmed, // Enabled is false
};

// One extractor: the frames of one format and the handler they go to.
class FrameExtractor {
  public:
    const FrameFormat& settings() const { return settings_; }

  private:
    friend class FrameExtraction;
    FrameExtractor(const FrameFormat& settings, FrameHandler onFrame)
        : settings_(settings), onFrame_(std::move(onFrame)) {}

    FrameFormat settings_;
    FrameHandler onFrame_;
    bool enabled_ = true;
};

class FrameExtraction {
  public:
    explicit FrameExtraction(MillisecondClock clock);
    ~FrameExtraction();
    FrameExtraction(const FrameExtraction&) = delete;
    FrameExtraction& operator=(const FrameExtraction&) = delete;

    // Set-up, before the port first opens: adds an extractor behind those
    // added before, which decides the search order. Enabled at first.
    FrameExtractor& add(const FrameFormat& settings, FrameHandler onFrame);

    // GUI side. The port has opened: every enabled extractor waits, nothing is
    // pending. The port is closing: every extractor idles, an open frame and
    // the pending bytes are dropped (after a running hand-off has returned).
    void portOpened();
    void portClosing();

    // Disabling the owner drops its open frame and the pending bytes.
    void setEnabled(FrameExtractor& packet, bool enabled);
    bool enabled(const FrameExtractor& packet) const;
    ExtractorState state(const FrameExtractor& packet) const;

    // Reception side. Bytes arriving while the port is closed are dropped.
    void receive(std::span<const std::uint8_t> bytes);
    // Abandons an open frame at the first check whose tick exceeds the tick of
    // its start byte plus the owner's time-out: the frame and the pending
    // bytes are dropped silently, and the owner waits for its next frame.
    void checkTimeLimit();

    // Bytes kept for the open frame (0 when none is open).
    std::size_t pendingCount() const;

  private:
    void extract(std::unique_lock<std::mutex>& lock);
    bool openFrame();
    bool finishHandOff(std::size_t frameEnd);
    void dropAll();
    void append(std::span<const std::uint8_t> bytes);
    void compact();
    std::int64_t ticksNow() const;

    MillisecondClock clock_;
    std::vector<std::unique_ptr<FrameExtractor>> packets_;

    mutable std::mutex mutex_;
    // Pending bytes are buffer_[head_, buffer_.size()).
    std::vector<std::uint8_t> buffer_;
    std::size_t head_ = 0;
    FrameExtractor* owner_ = nullptr;
    std::size_t frameStart_ = 0; // index into buffer_ of the open frame's start byte
    std::size_t scan_ = 0;       // next byte of the open frame to look at
    std::int64_t frameTick_ = 0;
    bool portOpen_ = false;
    bool handingOff_ = false;
    bool closedDuringHandOff_ = false;
};

} // namespace brevant
