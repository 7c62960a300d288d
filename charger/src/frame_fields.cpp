/*
 * Reads fixed-width hexadecimal fields out of a raw frame and words the error for a malformed one.
 * A field that does not fit in the frame gives nullopt, while a byte that is no digit throws.
 */
#include "charger/frame_fields.h"

#include "common/errors.h"
#include "common/hex_digit.h"

#include <string>

namespace brevant {

std::string invalidFieldMessage(const std::uint8_t* field, int width) {
    std::string text = "'$";
    text.append(reinterpret_cast<const char*>(field), static_cast<size_t>(width));
    return text + "' is not a valid integer value";
}

std::optional<std::int32_t> decodeHexField(const std::uint8_t* data, std::int32_t size,
                                           int position, int width) {
    // Tested before any byte is read; the 64-bit sum keeps a large position from overflowing past
    // the check.
    if (position < 0 || width <= 0 || size < 0 ||
        static_cast<std::int64_t>(position) + width > size) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    for (int i = 0; i < width; ++i) {
        int digit = hexDigitValue(data[position + i]);
        if (digit < 0) {
            throw EConvertError(invalidFieldMessage(data + position, width));
        }
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    // Four digits are a signed 16-bit code: FFFE reads as 65534 and becomes -2, while a one-digit
    // F stays 15.
    if (width == 4) {
        return static_cast<std::int32_t>(
            static_cast<std::int16_t>(static_cast<std::uint16_t>(value)));
    }
    return static_cast<std::int32_t>(value);
}

} // namespace brevant
