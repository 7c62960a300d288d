#pragma once
// One replay: a capture's bytes through frame extraction and the charge
// recorder, with a simulated clock, and the records that describe the result.

#include "charger/charge_parameters.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace brevant::replay {

struct SessionSettings {
    double intervalSeconds = 1.0;
    std::size_t batchBytes = 1;
    std::string decimalSeparator = ".";
};

// 2000-01-01 00:00:00.000 of the local wall clock, in milliseconds counted
// from 1970-01-01 00:00 of the same clock.
inline constexpr std::int64_t kReplayClockStartMs = 946'684'800'000;

// Sees every frame the moment extraction cuts it, before its handler, as the
// program's charge log does; `nowMs` is the replay clock's time of the frame.
using CutFrameObserver =
    std::function<void(bool startFrame, std::span<const std::uint8_t> frame, std::int64_t nowMs)>;

// The output records, one per line: the errors in order as they occurred,
// then the header texts, the recording state, the series and their points.
// The clock steps by the interval as each frame is cut; no handler waits
// here, so each frame reaches its handler at the time it was cut.
std::string replayCapture(const std::vector<std::uint8_t>& bytes,
                          const ChargeParameters& parameters, const SessionSettings& settings,
                          const CutFrameObserver& onCut = {});

} // namespace brevant::replay
