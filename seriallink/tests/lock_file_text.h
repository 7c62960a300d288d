#pragma once
// Lock file contents spelled out by hand, rather than formatted the way the
// code under test does it.

#include <cstdint>
#include <string>
#include <sys/types.h>

namespace brevant::lock_testing {

inline std::string binaryPid(pid_t pid) {
    const std::int32_t value = pid;
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

// "%10d\n", spelled out rather than formatted the way the code does it.
inline std::string pidLine(pid_t pid) {
    const std::string digits = std::to_string(pid);
    return std::string(10 - digits.size(), ' ') + digits + "\n";
}

} // namespace brevant::lock_testing
