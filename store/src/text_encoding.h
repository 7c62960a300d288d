#pragma once
// Conversions between the UTF-8 that Brevant keeps its texts in and the
// UTF-16LE that Windows' registry editor writes and stores strings as.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevant {

// Appends `text` as UTF-16LE. False when it is not valid UTF-8; every byte
// that does not belong to a character then becomes U+FFFD.
bool appendUtf16le(std::string& out, std::string_view text);

bool isValidUtf8(std::string_view text);

// UTF-16LE decoded as far as it is valid.
struct Utf16Decoding {
    std::string text; // UTF-8, up to the fault when there is one
    // What makes the rest no UTF-16 (an unpaired surrogate, an odd last
    // byte), and the offset in the bytes where it is; empty when valid.
    std::string fault;
    std::size_t faultAt = 0;

    bool valid() const { return fault.empty(); }
};

// Windows' registry editor writes UTF-16LE. For a file's whole text, where
// a fault means the file is not what it claims to be.
Utf16Decoding decodeUtf16le(std::string_view bytes);

// For a value's data, which need not be text: unpaired surrogates become
// U+FFFD and an odd last byte is dropped.
std::string utf16leToUtf8(std::string_view bytes);

std::string_view bytesAsChars(const std::vector<std::uint8_t>& bytes);

// The text of `hex(1):` data when the data is exactly how Windows stores that
// text (UTF-16LE, one terminating zero character), so that writing the text
// gives the same data again.
std::optional<std::string> textOfStoredString(const std::vector<std::uint8_t>& bytes);

} // namespace brevant
