/*
 * Moves integers a byte at a time by shifts, lowest byte first, so 0x01020304 is stored as 04 03
 * 02 01. The pointers need no alignment, but the caller must provide the full 4 or 8 bytes.
 */
#pragma once
// Numbers in the pyramid file: little-endian whatever the machine, doubles
// as their bits.

#include <bit>
#include <cstdint>

namespace brevant::lod {

inline void putU32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<unsigned char>(v >> (8 * i));
    }
}
inline void putU64(unsigned char* p, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) {
        p[i] = static_cast<unsigned char>(v >> (8 * i));
    }
}
// Keeping the bits preserves the sign of -0.0 and the payload of a NaN.
inline void putF64(unsigned char* p, double v) {
    putU64(p, std::bit_cast<std::uint64_t>(v));
}

inline std::uint32_t getU32(const unsigned char* p) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) {
        v = v << 8 | p[i];
    }
    return v;
}
inline std::uint64_t getU64(const unsigned char* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) {
        v = v << 8 | p[i];
    }
    return v;
}
inline double getF64(const unsigned char* p) {
    return std::bit_cast<double>(getU64(p));
}

} // namespace brevant::lod
