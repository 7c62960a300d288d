#pragma once

#include <chrono>
#include <cstdint>

namespace brevant {

// Milliseconds of the monotonic clock: frame time limits must not jump when
// the wall clock is set.
inline std::int64_t steadyClockMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace brevant
