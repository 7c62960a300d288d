#pragma once
// The charger's two ASCII frames and the decoding of their hexadecimal fields.
//
// StatusFrame (16 bytes): LF, state digit, error digit, current code,
// voltage code, thermistor code (four digits each), CR.
// StartFrame (up to 22 bytes): "I", voltage code (four digits), ignored rest.

#include <cstdint>
#include <optional>

namespace brevant {

// Positions count from the frame's start byte (position 0).
namespace status_frame {
inline constexpr int kStateCode = 1;
inline constexpr int kErrorCode = 2;
inline constexpr int kCurrentCode = 3;
inline constexpr int kVoltageCode = 7;
inline constexpr int kThermistorCode = 11;
// Bytes needed to decode every field: positions 0 to 14.
inline constexpr std::int32_t kDecodedSize = 15;
} // namespace status_frame

namespace start_frame {
inline constexpr int kVoltageCode = 1;
inline constexpr std::int32_t kDecodedSize = 5;
} // namespace start_frame

// One field of a delivered frame: `width` is 1 (a code of 0 to 15) or 4 (a
// signed 16-bit two's-complement ADC code). Gives nothing when the field
// lies at or past `size`, without reading there. Raises EConvertError
// "'$<field>' is not a valid integer value" when a byte of the field is not a
// hexadecimal digit (a blank, a sign, a NUL included).
std::optional<std::int32_t> decodeHexField(const std::uint8_t* data, std::int32_t size,
                                           int position, int width);

} // namespace brevant
