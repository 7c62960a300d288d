/*
 * Advances a CRC-32C state over any run of bytes, with the SSE4.2 instruction or with eight tables
 * built at compile time. Crc32c::update() chooses between them, and both take and return the same
 * uninverted state, so a checksum may be fed in pieces of any size.
 */
#include "crc32c.h"

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <nmmintrin.h>
#endif

namespace brevant::lod {
namespace {

using Tables = std::array<std::array<std::uint32_t, 256>, 8>;

// t[0][i] is the remainder of byte i alone, t[k][i] that of byte i followed by k zero bytes. For i
// = 0x80 seven shifts bring the bit down to 1 and the eighth leaves the polynomial itself.
constexpr Tables makeTables() {
    constexpr std::uint32_t kReflectedPolynomial = 0x82F63B78u;
    Tables t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit) {
            c = (c & 1u) != 0 ? (c >> 1) ^ kReflectedPolynomial : c >> 1;
        }
        t[0][i] = c;
    }
    for (std::size_t k = 1; k < 8; ++k) {
        for (std::size_t i = 0; i < 256; ++i) {
            t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFFu];
        }
    }
    return t;
}

constexpr Tables kTables = makeTables();

// Put together byte by byte, so neither alignment nor the machine's byte order matters.
std::uint32_t loadLittleEndian32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint32_t tableUpdate(std::uint32_t c, const unsigned char* p, std::size_t size) {
    while (size >= 8) {
        const std::uint32_t low = loadLittleEndian32(p) ^ c;
        const std::uint32_t high = loadLittleEndian32(p + 4);
        // The first of the eight bytes has seven after it and so uses table 7; the last uses table
        // 0.
        c = kTables[7][low & 0xFF] ^ kTables[6][(low >> 8) & 0xFF] ^
            kTables[5][(low >> 16) & 0xFF] ^ kTables[4][low >> 24] ^ kTables[3][high & 0xFF] ^
            kTables[2][(high >> 8) & 0xFF] ^ kTables[1][(high >> 16) & 0xFF] ^
            kTables[0][high >> 24];
        p += 8;
        size -= 8;
    }
    while (size-- > 0) {
        c = (c >> 8) ^ kTables[0][(c ^ *p++) & 0xFF];
    }
    return c;
}

#if defined(__x86_64__)
// The processor's own instruction, where it has one: the builder checksums
// every byte of a log, and this is several times faster than the tables.
__attribute__((target("sse4.2"))) std::uint32_t
instructionUpdate(std::uint32_t c, const unsigned char* p, std::size_t size) {
    std::uint64_t c64 = c;
    while (size >= 8) {
        std::uint64_t word;
        // `p` may be unaligned, so the word is copied rather than read through a cast pointer.
        std::memcpy(&word, p, sizeof word);
        c64 = _mm_crc32_u64(c64, word);
        p += 8;
        size -= 8;
    }
    c = static_cast<std::uint32_t>(c64);
    while (size-- > 0) {
        c = _mm_crc32_u8(c, *p++);
    }
    return c;
}

// Set during start-up; an update() run earlier, from another static's constructor, sees false and
// gets the same value from the tables.
const bool kHasInstruction = __builtin_cpu_supports("sse4.2");
#endif

} // namespace

void Crc32c::update(const void* data, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
#if defined(__x86_64__)
    if (kHasInstruction) {
        state_ = instructionUpdate(state_, p, size);
        return;
    }
#endif
    state_ = tableUpdate(state_, p, size);
}

} // namespace brevant::lod
