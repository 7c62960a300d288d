// Any delivered frame, any field position and width: decoding either gives a
// number in its range, or a conversion error quoting "$" and exactly the
// field's bytes, and never reads at or past the frame's size (the frame is
// copied into an allocation of exactly that size, so AddressSanitizer sees
// any such read).

#include "charger/frame_fields.h"
#include "common/errors.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    const int position = data[0] % 24;
    const int width = (data[1] & 1) ? 4 : 1;
    const size_t frameSize = size - 2;
    auto frame = std::make_unique<std::uint8_t[]>(frameSize);
    if (frameSize > 0) {
        std::memcpy(frame.get(), data + 2, frameSize);
    }
    try {
        auto value = brevant::decodeHexField(frame.get(), static_cast<std::int32_t>(frameSize),
                                             position, width);
        if (!value) {
            if (static_cast<size_t>(position + width) <= frameSize) {
                std::abort(); // a present field must decode or fail
            }
            return 0;
        }
        const bool inRange =
            width == 1 ? (*value >= 0 && *value <= 15) : (*value >= -32768 && *value <= 32767);
        if (!inRange) {
            std::abort();
        }
    } catch (const brevant::EConvertError& e) {
        const std::string field(reinterpret_cast<const char*>(frame.get()) + position,
                                static_cast<size_t>(width));
        if (e.message() != "'$" + field + "' is not a valid integer value") {
            std::abort();
        }
    }
    return 0;
}
