/*
 * Keeps the latest bytes received on a connection in a ring and, when the connection closes,
 * writes them to a file as bracketed hex. connectionOpened starts a recording only while tracing_
 * is set, record fills the ring, and connectionClosing unrolls it oldest first through formatTrace
 * and writeFile. Such a close ends tracing as well, while connectionFailed drops the bytes but
 * leaves tracing_ set for the next open.
 */
#include "seriallink/trace_recorder.h"

#include "common/atomic_replace.h"
#include "common/errors.h"
#include "common/system_error_text.h"

#include <cerrno>

namespace brevant {

namespace {
constexpr std::size_t kMaxLine = 78;
constexpr std::size_t kItemWidth = 4; // "[HH]"
} // namespace

std::string formatTrace(std::span<const std::uint8_t> bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    // The header stands on a line of its own.
    std::string text = "Receive: ";
    // Starting as if a line were full makes the first byte open a new one; 19 items of 4
    // characters then fit into 78.
    std::size_t lineLength = kMaxLine;
    text.reserve(text.size() + bytes.size() * kItemWidth + bytes.size() / 19 * 2 + 2);
    for (std::uint8_t byte : bytes) {
        if (lineLength + kItemWidth > kMaxLine) {
            text += "\r\n";
            lineLength = 0;
        }
        text += '[';
        text += kHex[byte >> 4];
        text += kHex[byte & 0x0F];
        text += ']';
        lineLength += kItemWidth;
    }
    return text;
}

TraceRecorder::TraceRecorder(std::filesystem::path directory) : directory_(std::move(directory)) {}

void TraceRecorder::connectionOpened() {
    if (!tracing_) {
        return;
    }
    if (ring_.empty()) {
        ring_.resize(kCapacity);
    }
    next_ = 0;
    count_ = 0;
    recording_ = true;
}

void TraceRecorder::connectionFailed() {
    recording_ = false;
    count_ = 0;
    next_ = 0;
}

void TraceRecorder::record(std::span<const std::uint8_t> bytes) {
    if (!recording_) {
        return;
    }
    // Of a block larger than the ring only the tail could survive, so the rest is not copied at
    // all.
    if (bytes.size() >= kCapacity) {
        bytes = bytes.last(kCapacity);
    }
    for (std::uint8_t byte : bytes) {
        ring_[next_] = byte;
        next_ = next_ + 1 == kCapacity ? 0 : next_ + 1;
    }
    count_ = std::min(kCapacity, count_ + bytes.size());
}

bool TraceRecorder::tracing() const {
    return tracing_;
}

void TraceRecorder::connectionClosing() {
    std::vector<std::uint8_t> bytes;
    {
        if (!tracing_ || !recording_) {
            return;
        }
        tracing_ = false;
        recording_ = false;
        bytes.reserve(count_);
        // next_ is the slot after the newest byte. Adding kCapacity first keeps the unsigned
        // subtraction from wrapping: with a capacity of 8, next_ 2 and count_ 5, the oldest byte
        // is in slot 5.
        std::size_t oldest = (next_ + kCapacity - count_) % kCapacity;
        for (std::size_t i = 0; i < count_; ++i) {
            bytes.push_back(ring_[(oldest + i) % kCapacity]);
        }
        ring_.clear();
        ring_.shrink_to_fit();
        count_ = 0;
    }
    if (!bytes.empty()) {
        writeFile(bytes);
    }
}

void TraceRecorder::writeFile(const std::vector<std::uint8_t>& bytes) const {
    const std::filesystem::path path =
        directory_.empty() ? std::filesystem::path(kFileName) : directory_ / kFileName;
    if (int error = replaceFileThroughTemporary(path, formatTrace(bytes)); error != 0) {
        throw EFileError(std::string(kFileName) + ": " + systemErrorText(error));
    }
}

} // namespace brevant
