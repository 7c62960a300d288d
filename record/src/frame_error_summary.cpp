#include "record/frame_error_summary.h"

namespace brevant::record {

std::optional<std::string> FrameErrorSummary::frameFailed(const std::string& message,
                                                          std::int64_t nowMs) {
    // A minute may have passed without a tick (a stalled loop): its count is
    // still told before this error goes into the next one.
    std::optional<std::string> overdue = due(nowMs);
    if (!counting_) {
        counting_ = true;
        windowStartMs_ = nowMs;
        count_ = 0;
        return "frame error: " + message;
    }
    ++count_;
    last_ = message;
    return overdue;
}

std::optional<std::string> FrameErrorSummary::due(std::int64_t nowMs) {
    if (!counting_ || nowMs - windowStartMs_ < kWindowMs) {
        return std::nullopt;
    }
    if (count_ == 0) {
        counting_ = false; // a quiet minute: the spell is over
        return std::nullopt;
    }
    std::string line = std::to_string(count_) + (count_ == 1 ? " frame" : " frames") +
                       " with errors in the last minute, the last: " + last_;
    windowStartMs_ = nowMs;
    count_ = 0;
    return line;
}

} // namespace brevant::record
