#pragma once
// Frames whose fields do not decode, told without flooding the output: a
// charger that sends garbage does so many times a second for hours. The
// first error after a quiet spell is told at once with its text; the errors
// that follow within the next minute are counted and told as one line when
// that minute is over, with the text of the last one. A minute with errors
// is followed by another counted minute; a minute without any ends the
// spell, and the next error is told at once again.

#include <cstdint>
#include <optional>
#include <string>

namespace brevant::record {

class FrameErrorSummary {
  public:
    static constexpr std::int64_t kWindowMs = 60000;

    // A frame failed at `nowMs` (a monotonic clock); the line to print now,
    // if any.
    std::optional<std::string> frameFailed(const std::string& message, std::int64_t nowMs);

    // Called now and then (every second); the summary line when a counted
    // minute is over and had errors.
    std::optional<std::string> due(std::int64_t nowMs);

  private:
    bool counting_ = false;
    std::int64_t windowStartMs_ = 0;
    std::int64_t count_ = 0;
    std::string last_;
};

} // namespace brevant::record
