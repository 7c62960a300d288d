#pragma once
// Replacing a file so that a reader, or the file after a crash, shows either
// the whole old text or the whole new one: a temporary file beside it,
// flushed, renamed over it, and the folder flushed.
//
// The folder may be one others can write. The temporary file is made with
// O_EXCL under a name not to be guessed, so nobody can have prepared it;
// the rename replaces whatever is at the name, a planted link included,
// instead of writing through it.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace brevant {

// How the names of the temporary files written beside `file` start.
std::string temporaryPrefix(const std::filesystem::path& file);

// A new temporary file beside `file`, open for writing, created with 0666
// so that the user's umask decides who may read it. -1 with errno set when
// it cannot be made.
int createTemporaryBeside(const std::filesystem::path& file, std::filesystem::path& temporary);

// Replaces `file` by `text`. A regular file that was there lends the new
// one its mode, which the user may have narrowed on purpose; a new file
// follows the umask. `beforeRename`, when given, runs once the temporary
// file is written and flushed, right before the rename (crash tests stop
// the writer there); what it throws passes through. Returns 0 or the errno
// of the failure, and leaves no temporary file either way.
int replaceFileThroughTemporary(const std::filesystem::path& file, std::string_view text,
                                const std::function<void()>& beforeRename = {});

} // namespace brevant
