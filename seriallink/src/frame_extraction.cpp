#include "seriallink/frame_extraction.h"

#include <cstring>
#include <stdexcept>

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
    if (settings.packetSize < 2) {
        throw std::invalid_argument("a packet holds at least its start byte and one more");
    }
    std::lock_guard lock(mutex_);
    packets_.push_back(
        std::unique_ptr<FrameExtractor>(new FrameExtractor(settings, std::move(onFrame))));
    return *packets_.back();
}

void FrameExtraction::portOpened() {
    std::lock_guard lock(mutex_);
    portOpen_ = true;
    if (handingOff_) {
        // The bytes of the former connection are still in a handler's hands.
        closedDuringHandOff_ = true;
    } else {
        dropAll();
    }
}

void FrameExtraction::portClosing() {
    std::lock_guard lock(mutex_);
    portOpen_ = false;
    if (handingOff_) {
        closedDuringHandOff_ = true;
    } else {
        dropAll();
    }
}

void FrameExtraction::setEnabled(FrameExtractor& packet, bool enabled) {
    std::lock_guard lock(mutex_);
    packet.enabled_ = enabled;
    if (!enabled && owner_ == &packet) {
        dropAll();
    }
}

bool FrameExtraction::enabled(const FrameExtractor& packet) const {
    std::lock_guard lock(mutex_);
    return packet.enabled_;
}

ExtractorState FrameExtraction::state(const FrameExtractor& packet) const {
    std::lock_guard lock(mutex_);
    if (!packet.enabled_) {
        return ExtractorState::Disarmed;
    }
    if (!portOpen_) {
        return ExtractorState::Idle;
    }
    return owner_ == &packet ? ExtractorState::Owner : ExtractorState::Waiting;
}

std::size_t FrameExtraction::pendingCount() const {
    std::lock_guard lock(mutex_);
    return buffer_.size() - head_;
}

void FrameExtraction::receive(std::span<const std::uint8_t> bytes) {
    std::unique_lock lock(mutex_);
    if (handingOff_) {
        throw std::logic_error("FrameExtraction::receive called during a hand-off");
    }
    if (!portOpen_ || bytes.empty()) {
        return;
    }
    append(bytes);
    extract(lock);
}

void FrameExtraction::checkTimeLimit() {
    std::lock_guard lock(mutex_);
    if (owner_ != nullptr && ticksNow() > frameTick_ + owner_->settings_.timeOutTicks) {
        // The owner stays armed: a charger that once stalled mid-frame must
        // not silence its kind of frame for the rest of the run.
        dropAll();
    }
}

void FrameExtraction::extract(std::unique_lock<std::mutex>& lock) {
    for (;;) {
        if (owner_ == nullptr && !openFrame()) {
            dropAll();
            return;
        }
        FrameExtractor& owner = *owner_;
        const auto packetSize = static_cast<std::size_t>(owner.settings_.packetSize);
        const std::uint8_t endByte = owner.settings_.endByte;
        bool complete = false;
        while (scan_ < buffer_.size()) {
            // The size is tested first: a CR in the last position completes by
            // size, with the same bytes.
            if (scan_ - frameStart_ + 1 >= packetSize || buffer_[scan_] == endByte) {
                complete = true;
                break;
            }
            ++scan_;
        }
        if (!complete) {
            compact();
            return;
        }

        const std::size_t frameEnd = scan_ + 1;
        const std::uint8_t* data = buffer_.data() + frameStart_;
        const auto size = static_cast<std::int32_t>(frameEnd - frameStart_);
        owner_ = nullptr;
        handingOff_ = true;
        lock.unlock();
        try {
            owner.onFrame_(std::span<const std::uint8_t>(data, static_cast<std::size_t>(size)));
        } catch (...) {
            lock.lock();
            if (finishHandOff(frameEnd)) {
                compact();
            }
            throw;
        }
        lock.lock();
        if (!finishHandOff(frameEnd)) {
            return;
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
    for (const auto& packet : packets_) {
        if (!packet->enabled_) {
            continue;
        }
        const void* hit = std::memchr(begin, packet->settings_.startByte, nearest);
        if (hit != nullptr) {
            nearest = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - begin);
            finder = packet.get();
        }
    }
    if (finder == nullptr) {
        return false;
    }
    owner_ = finder;
    frameStart_ = head_ + nearest;
    head_ = frameStart_;
    scan_ = frameStart_ + 1;
    frameTick_ = ticksNow();
    return true;
}

bool FrameExtraction::finishHandOff(std::size_t frameEnd) {
    handingOff_ = false;
    if (closedDuringHandOff_) {
        closedDuringHandOff_ = false;
        dropAll();
        return false;
    }
    head_ = frameEnd;
    if (head_ == buffer_.size()) {
        dropAll();
        return false;
    }
    return true;
}

void FrameExtraction::dropAll() {
    buffer_.clear();
    head_ = 0;
    owner_ = nullptr;
    frameStart_ = 0;
    scan_ = 0;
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

std::int64_t FrameExtraction::ticksNow() const {
    return floorDiv(clock_(), kTickMilliseconds);
}

} // namespace brevant
