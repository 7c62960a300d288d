#pragma once
// Replacing a file so that a reader, or the file after a crash, shows either
// the whole old text or the whole new one: a temporary file beside it,
// flushed, renamed over it, and the folder flushed.

#include <filesystem>
#include <string_view>

namespace brevant {

// Keeps the file's permissions; a new file has those the user's umask
// leaves of 0666. Raises ChargeLogError
// "Cannot write <file>: <reason>" and leaves no temporary file.
void replaceFileAtomically(const std::filesystem::path& file, std::string_view text);

} // namespace brevant
