#pragma once
// CRC-32C (Castagnoli), the checksum of the pyramid's own bytes and of the
// pieces of the CSV it was made from. The builder checksums every byte of a
// log: eight bytes a step, by the processor's instruction where it has one,
// else by tables (slicing-by-8).

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace brevant::lod {

class Crc32c {
  public:
    void update(const void* data, std::size_t size);
    void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }
    std::uint32_t value() const { return ~state_; }

  private:
    std::uint32_t state_ = 0xFFFFFFFFu;
};

inline std::uint32_t crc32cOf(std::string_view bytes) {
    Crc32c crc;
    crc.update(bytes);
    return crc.value();
}

} // namespace brevant::lod
