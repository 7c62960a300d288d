#pragma once

#include <cstdint>

namespace brevant {

// The value of one hexadecimal digit (either case), or -1 for any other byte.
constexpr int hexDigitValue(std::uint8_t c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

} // namespace brevant
