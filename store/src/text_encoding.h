#pragma once
// Conversions between the UTF-8 that Brevant keeps its texts in and the
// UTF-16LE that Windows' registry editor writes and stores strings as.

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

// Windows' registry editor writes UTF-16LE; unpaired surrogates become
// U+FFFD and an odd last byte is dropped.
std::string utf16leToUtf8(std::string_view bytes);

std::string_view bytesAsChars(const std::vector<std::uint8_t>& bytes);

// The text of `hex(1):` data when the data is exactly how Windows stores that
// text (UTF-16LE, one terminating zero character), so that writing the text
// gives the same data again.
std::optional<std::string> textOfStoredString(const std::vector<std::uint8_t>& bytes);

} // namespace brevant
