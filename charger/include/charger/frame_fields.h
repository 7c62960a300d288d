#pragma once
// The charger's two ASCII frames and the decoding of their hexadecimal fields.
//
// StatusFrame (16 bytes): LF, state digit, error digit, current code,
// voltage code, thermistor code (four digits each), CR.
// StartFrame (up to 22 bytes): "I", voltage code (four digits), ignored rest.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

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

// A StartFrame cut short by an early CR cannot be a charger start: noise
// must not restart a recording, a log or a notification.
inline bool startsACharge(std::span<const std::uint8_t> startFrame) {
    return startFrame.size() >= static_cast<std::size_t>(start_frame::kDecodedSize);
}

// One field of a delivered frame: `width` is 1 (a code of 0 to 15) or 4 (a
// signed 16-bit two's-complement ADC code). Gives nothing when the field
// lies at or past `size`, without reading there. Raises EConvertError
// "'$<field>' is not a valid integer value" when a byte of the field is not a
// hexadecimal digit (a blank, a sign, a NUL included).
std::optional<std::int32_t> decodeHexField(const std::uint8_t* data, std::int32_t size,
                                           int position, int width);

// That error's text for the `width` bytes of a field.
std::string invalidFieldMessage(const std::uint8_t* field, int width);

namespace frame_fields_detail {
// Each byte's hexadecimal value, or -1.
inline constexpr std::array<std::int8_t, 256> kHexValues = [] {
    std::array<std::int8_t, 256> values{};
    for (int c = 0; c < 256; ++c) {
        values[static_cast<std::size_t>(c)] =
            static_cast<std::int8_t>(c >= '0' && c <= '9'   ? c - '0'
                                     : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                     : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                            : -1);
    }
    return values;
}();
} // namespace frame_fields_detail

// decodeHexField for a field the caller knows lies inside the frame, without
// the call: the recorder reads five at every frame. A bad digit raises the
// same error.
inline std::int32_t decodeFieldInside(const std::uint8_t* data, int position, int width) {
    std::int32_t value = 0;
    bool bad = false;
    for (int i = 0; i < width; ++i) {
        // Negative for a byte that is no hex digit.
        // NOLINTNEXTLINE(bugprone-signed-char-misuse)
        const std::int32_t digit = frame_fields_detail::kHexValues[data[position + i]];
        bad |= digit < 0;
        value = value * 16 + digit;
    }
    if (bad) {
        return *decodeHexField(data, position + width, position, width);
    }
    return width == 4 ? static_cast<std::int16_t>(static_cast<std::uint16_t>(value)) : value;
}

} // namespace brevant
