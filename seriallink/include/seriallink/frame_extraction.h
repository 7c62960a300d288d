#pragma once
// Frame extraction: cuts the charger's frames out of the received byte stream
// and hands each complete frame, in place, to its extractor's handler.
//
// Calling contract
// - Everything runs on one thread, the GUI thread. A handler is called
//   synchronously from receive(); it gets a copy of its frame, valid until it
//   returns.
// - No handler ever runs inside another. A handler may run a nested event
//   loop (an error box) in which receive() is called again: those bytes are
//   cut into frames at once, and the frames queue until the running handler
//   returns. The outermost receive() then hands them over in order.
// - hold() keeps every frame from the handlers until release(): they are
//   cut as they come and queue the same way (the serial port holds them
//   while the box of a handler's failure is open).
// - The queue is bounded by kQueueLimitBytes; past it the oldest queued
//   frames are dropped and counted. A queued frame keeps the time it was
//   cut at, which its handler can ask for.
// - setEnabled(), portOpened() and portClosing() may be called at any time,
//   also from inside a handler. portClosing() drops the open frame, the
//   pending bytes and the queued frames: once it has returned, no frame is
//   delivered any more except the one whose handler is already running.
//   A frame queued for an extractor disabled meanwhile is dropped.
// - A handler should not throw (the serial port reports at its boundary). If
//   one does, the exception leaves receive(); the bytes behind the frame and
//   the queued frames stay, and the next receive() (an empty one is enough)
//   goes on with them.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace brevant {

// A complete frame: its bytes from the start byte through the last one.
using FrameHandler = std::function<void(std::span<const std::uint8_t> frame)>;

// Milliseconds of a monotonic clock.
using MillisecondClock = std::function<std::int64_t()>;

struct FrameFormat {
    std::string_view name;
    std::uint8_t startByte; // compared exactly (no case folding)
    std::uint8_t endByte;
    std::int32_t maxFrameBytes; // a frame is complete at this many bytes at the latest
    // An open frame is abandoned once this has passed since its start byte.
    std::chrono::milliseconds timeLimit;
};

// The time limit compares the clock in whole steps of this length, not in
// single milliseconds: the charger's frames have always been timed that way,
// so a frame gets from 1 ms up to one step more than its limit, depending on
// where in a step its start byte came.
inline constexpr std::chrono::milliseconds kTimeLimitStep{55};

// StatusFrames and StartFrames; searched in this order. Both keep an open
// frame for 120.12 s, a whole number of steps.
inline constexpr std::chrono::milliseconds kChargerFrameTimeLimit{120'120};
inline constexpr FrameFormat kStatusFrameFormat{"StatusFrame", 0x0A, 0x0D, 16,
                                                kChargerFrameTimeLimit};
inline constexpr FrameFormat kStartFrameFormat{"StartFrame", 'I', 0x0D, 22, kChargerFrameTimeLimit};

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

    // The port has opened: every enabled extractor waits, nothing is
    // pending. The port is closing: every extractor idles, an open frame,
    // the pending bytes and the queued frames are dropped.
    void portOpened();
    void portClosing();
    // The line broke off (the device went away) but the port stays: the open
    // frame and the pending bytes are dropped, since the bytes after the break
    // do not continue them; queued frames are still handed over.
    void lineInterrupted();

    // Sees every frame the moment it is cut, before it reaches (or queues
    // for) its handler: a record of the line that a handler's error box must
    // not hold back. It must not throw or call back into the extraction.
    using CutObserver =
        std::function<void(const FrameExtractor& owner, std::span<const std::uint8_t> frame)>;
    void setCutObserver(CutObserver observer) { cutObserver_ = std::move(observer); }

    // Disabling the owner drops its open frame and the pending bytes.
    void setEnabled(FrameExtractor& extractor, bool enabled);
    bool enabled(const FrameExtractor& extractor) const;
    ExtractorState state(const FrameExtractor& extractor) const;

    // Bytes arriving while the port is closed are dropped.
    void receive(std::span<const std::uint8_t> bytes);
    // Abandons an open frame at the first check at which more than the owner's
    // time limit has passed since its start byte, both times taken in whole
    // kTimeLimitStep steps: the frame and the pending bytes are dropped
    // silently, and the owner waits for its next frame.
    void checkTimeLimit();

    // Bytes kept for the open frame (0 when none is open).
    std::size_t pendingCount() const;
    // Frames cut while a handler was running or the frames were held, not
    // yet handed over.
    std::size_t queuedCount() const { return queue_.size(); }
    // True while a handler runs.
    bool handingOff() const { return handingOff_; }
    // Frames dropped because the queue was full, since the last call.
    std::uint64_t takeDroppedFrames();

    // Frames reach no handler from hold() until release(); the next
    // receive() after release() (an empty one is enough) hands the queued
    // ones over.
    void hold() { held_ = true; }
    void release() { held_ = false; }
    bool held() const { return held_; }

    // For the handler that runs now: the clock's reading when its frame was
    // cut, if the frame waited in the queue; nothing when it is handed over
    // as it is cut.
    std::optional<std::int64_t> cutTimeOfHandedFrame() const { return handedCutMs_; }

    // Frames are numbered from 1 in the order they are cut. In the cut
    // observer, framesCut() is the number of the frame it sees; in a handler,
    // handedFrameNumber() is the number of the frame it was given (0 outside
    // one). Whoever keeps something of a frame from its cut to its handler
    // finds it again by that number, though frames queued between may be
    // dropped.
    std::uint64_t framesCut() const { return framesCut_; }
    std::uint64_t handedFrameNumber() const { return handedNumber_; }

    // Room for the frames queued while a handler runs: an error box left
    // open for hours at line rate must not take all the memory.
    static constexpr std::size_t kQueueLimitBytes = 4 * 1024 * 1024;

  private:
    struct QueuedFrame {
        FrameExtractor* owner;
        std::vector<std::uint8_t> bytes;
        std::int64_t cutMs;
        std::uint64_t number;
    };

    // Cuts the complete frames out of the pending bytes; each goes to
    // `deliver` (which may run a handler) in order.
    template <typename Deliver> void cutFrames(Deliver&& deliver);
    void deliverQueued();
    void handOff(FrameExtractor& owner, std::span<const std::uint8_t> frame,
                 std::optional<std::int64_t> cutMs, std::uint64_t number);
    void enqueue(FrameExtractor& owner, std::span<const std::uint8_t> frame);
    bool openFrame();
    void dropAll();
    void dropQueue();
    void append(std::span<const std::uint8_t> bytes);
    void compact();
    // The clock's reading, rounded down to a whole kTimeLimitStep.
    std::int64_t stepStartMs() const;

    MillisecondClock clock_;
    std::vector<std::unique_ptr<FrameExtractor>> extractors_;
    CutObserver cutObserver_;

    // Pending bytes are buffer_[head_, buffer_.size()).
    std::vector<std::uint8_t> buffer_;
    std::size_t head_ = 0;
    FrameExtractor* owner_ = nullptr;
    std::size_t frameStart_ = 0; // index into buffer_ of the open frame's start byte
    std::size_t scan_ = 0;       // next byte of the open frame to look at
    // Read once the open frame is left waiting for bytes; in whole steps.
    std::int64_t frameStartMs_ = 0;
    bool frameStartKnown_ = false;
    bool portOpen_ = false;
    bool handingOff_ = false;
    bool held_ = false;
    std::optional<std::int64_t> handedCutMs_;
    std::uint64_t framesCut_ = 0;
    std::uint64_t handedNumber_ = 0;
    std::vector<std::uint8_t> delivering_; // the running handler's frame
    std::deque<QueuedFrame> queue_;
    std::size_t queuedBytes_ = 0;
    std::uint64_t dropped_ = 0;
};

} // namespace brevant
