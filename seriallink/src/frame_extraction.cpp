#include "seriallink/frame_extraction.h"

#include <cstring>
#include <stdexcept>
#include <utility>

namespace brevant {
namespace {

// The store grows in whole steps, so a steady stream of small batches does
// not reallocate at every batch.
constexpr std::size_t kGrowthStep = 8192;

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

} // namespace

FrameExtraction::FrameExtraction(MillisecondClock clock) : clock_(std::move(clock)) {}

FrameExtraction::~FrameExtraction() = default;

FrameExtractor& FrameExtraction::add(const FrameFormat& settings, FrameHandler onFrame) {
    if (settings.maxFrameBytes < 2) {
        throw std::invalid_argument("a frame holds at least its start byte and one more");
    }
    extractors_.push_back(
        std::unique_ptr<FrameExtractor>(new FrameExtractor(settings, std::move(onFrame))));
    return *extractors_.back();
}

void FrameExtraction::portOpened() {
    // A hold belongs to the connection whose frame failed.
    held_ = false;
    portOpen_ = true;
    dropAll();
    dropQueue();
}

void FrameExtraction::portClosing() {
    portOpen_ = false;
    dropAll();
    dropQueue();
}

void FrameExtraction::lineInterrupted() {
    dropAll();
}

void FrameExtraction::setEnabled(FrameExtractor& extractor, bool enabled) {
    extractor.enabled_ = enabled;
    if (!enabled && owner_ == &extractor) {
        dropAll();
    }
}

bool FrameExtraction::enabled(const FrameExtractor& extractor) const {
    return extractor.enabled_;
}

ExtractorState FrameExtraction::state(const FrameExtractor& extractor) const {
    if (!extractor.enabled_) {
        return ExtractorState::Disarmed;
    }
    if (!portOpen_) {
        return ExtractorState::Idle;
    }
    return owner_ == &extractor ? ExtractorState::Owner : ExtractorState::Waiting;
}

std::size_t FrameExtraction::pendingCount() const {
    return buffer_.size() - head_;
}

std::uint64_t FrameExtraction::takeDroppedFrames() {
    return std::exchange(dropped_, 0);
}

void FrameExtraction::receive(std::span<const std::uint8_t> bytes) {
    if (portOpen_ && !bytes.empty()) {
        append(bytes);
    }
    if (handingOff_ || held_) {
        // From a nested event loop inside a handler, or while the frames are
        // held: cut now, hand over later.
        cutFrames([this](FrameExtractor& owner, std::span<const std::uint8_t> frame) {
            enqueue(owner, frame);
        });
        return;
    }
    // Frames left by a handler that threw, or held, come before the new ones.
    deliverQueued();
    cutFrames([this](FrameExtractor& owner, std::span<const std::uint8_t> frame) {
        if (held_) {
            // A handler's failure held the frames: the rest of the batch waits.
            enqueue(owner, frame);
            return;
        }
        handOff(owner, frame, std::nullopt, framesCut_);
        deliverQueued();
    });
}

void FrameExtraction::checkTimeLimit() {
    if (owner_ != nullptr && stepStartMs() - frameStartMs_ > owner_->settings_.timeLimit.count()) {
        // The owner stays armed: a charger that once stalled mid-frame must
        // not silence its kind of frame for the rest of the run.
        dropAll();
    }
}

template <typename Deliver> void FrameExtraction::cutFrames(Deliver&& deliver) {
    while (head_ < buffer_.size()) {
        if (owner_ == nullptr && !openFrame()) {
            dropAll();
            return;
        }
        FrameExtractor& owner = *owner_;
        const auto maxFrameBytes = static_cast<std::size_t>(owner.settings_.maxFrameBytes);
        const std::uint8_t endByte = owner.settings_.endByte;
        bool complete = false;
        while (scan_ < buffer_.size()) {
            // The size is tested first: a CR in the last position completes by
            // size, with the same bytes.
            if (scan_ - frameStart_ + 1 >= maxFrameBytes || buffer_[scan_] == endByte) {
                complete = true;
                break;
            }
            ++scan_;
        }
        if (!complete) {
            // Only a frame left open needs the time of its start byte, and
            // nothing has run since it opened: reading the clock here rather
            // than at every frame gives the same step.
            if (!frameStartKnown_) {
                frameStartMs_ = stepStartMs();
                frameStartKnown_ = true;
            }
            compact();
            return;
        }
        const std::size_t frameEnd = scan_ + 1;
        const std::span<const std::uint8_t> frame(buffer_.data() + frameStart_,
                                                  frameEnd - frameStart_);
        // The frame is consumed before anyone sees it, so whatever a handler
        // does to the extraction (a close, more bytes from a nested event
        // loop) finds it in a consistent state.
        owner_ = nullptr;
        head_ = frameEnd;
        ++framesCut_;
        if (cutObserver_) {
            cutObserver_(owner, frame);
        }
        deliver(owner, frame);
    }
    dropAll();
}

void FrameExtraction::handOff(FrameExtractor& owner, std::span<const std::uint8_t> frame,
                              std::optional<std::int64_t> cutMs, std::uint64_t number) {
    // A copy: bytes received during the handler may move the buffer.
    delivering_.assign(frame.begin(), frame.end());
    handingOff_ = true;
    handedCutMs_ = cutMs;
    handedNumber_ = number;
    try {
        owner.onFrame_(std::span<const std::uint8_t>(delivering_));
    } catch (...) {
        handingOff_ = false;
        handedCutMs_.reset();
        handedNumber_ = 0;
        throw;
    }
    handingOff_ = false;
    handedCutMs_.reset();
    handedNumber_ = 0;
}

void FrameExtraction::enqueue(FrameExtractor& owner, std::span<const std::uint8_t> frame) {
    // The newest frames are kept: after a box left open for hours, the
    // charts go on from the latest, and the log has every frame anyway.
    while (!queue_.empty() && queuedBytes_ + frame.size() > kQueueLimitBytes) {
        queuedBytes_ -= queue_.front().bytes.size();
        queue_.pop_front();
        ++dropped_;
    }
    if (frame.size() > kQueueLimitBytes) {
        ++dropped_;
        return;
    }
    queuedBytes_ += frame.size();
    queue_.push_back(QueuedFrame{&owner, std::vector<std::uint8_t>(frame.begin(), frame.end()),
                                 clock_(), framesCut_});
}

void FrameExtraction::deliverQueued() {
    while (!queue_.empty() && !held_) {
        QueuedFrame next = std::move(queue_.front());
        queue_.pop_front();
        queuedBytes_ -= next.bytes.size();
        if (next.owner->enabled_) {
            handOff(*next.owner, next.bytes, next.cutMs, next.number);
        }
    }
}

bool FrameExtraction::openFrame() {
    // The earliest start byte of any enabled extractor opens the frame. (Letting
    // the first extractor in the order take the pending bytes wherever its
    // start byte lies would drop a StartFrame whenever a StatusFrame arrives in
    // the same batch, and with it the whole recording; how bytes are batched
    // depends on timing, not on the charger.)
    const std::uint8_t* begin = buffer_.data() + head_;
    const std::size_t count = buffer_.size() - head_;
    FrameExtractor* finder = nullptr;
    std::size_t nearest = count;
    for (const auto& extractor : extractors_) {
        if (nearest == 0) {
            break; // no start byte can come earlier
        }
        if (!extractor->enabled_) {
            continue;
        }
        const void* hit = std::memchr(begin, extractor->settings_.startByte, nearest);
        if (hit != nullptr) {
            nearest = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - begin);
            finder = extractor.get();
        }
    }
    if (finder == nullptr) {
        return false;
    }
    owner_ = finder;
    frameStart_ = head_ + nearest;
    head_ = frameStart_;
    scan_ = frameStart_ + 1;
    frameStartKnown_ = false;
    return true;
}

void FrameExtraction::dropAll() {
    buffer_.clear();
    head_ = 0;
    owner_ = nullptr;
    frameStart_ = 0;
    scan_ = 0;
}

void FrameExtraction::dropQueue() {
    queue_.clear();
    queuedBytes_ = 0;
}

void FrameExtraction::append(std::span<const std::uint8_t> bytes) {
    compact();
    const std::size_t needed = buffer_.size() + bytes.size();
    if (needed > buffer_.capacity()) {
        buffer_.reserve((needed + kGrowthStep - 1) / kGrowthStep * kGrowthStep);
    }
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

void FrameExtraction::compact() {
    if (head_ == 0) {
        return;
    }
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(head_));
    if (owner_ != nullptr) {
        frameStart_ -= head_;
        scan_ -= head_;
    }
    head_ = 0;
}

std::int64_t FrameExtraction::stepStartMs() const {
    const std::int64_t step = kTimeLimitStep.count();
    return floorDiv(clock_(), step) * step;
}

} // namespace brevant
