#pragma once
// Replacing a file so that a reader, or the file after a crash, shows either
// the whole old text or the whole new one: a temporary file beside it,
// flushed, renamed over it, and the folder flushed.

#include "common/atomic_replace.h"

#include <filesystem>
#include <functional>
#include <string>
#include <utility>

namespace brevant::atomic_file {

// Closes the descriptor it owns.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor();
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

  private:
    int fd_;
};

// Throws RegistryFileError "<what> <path>: <the text of error>".
[[noreturn]] void failFile(const std::string& what, const std::filesystem::path& path, int error);

// Removes every temporary file of `file`. Only for a caller that holds the
// file's lock: then no other writer is between its temporary file and its
// rename, so any temporary file left is from a writer that died.
void removeStaleTemporaries(const std::filesystem::path& file);

// Replaces `file` by `text`, keeping the permissions of the file it
// replaces; a new file gets those of the user's umask. `beforeRename`, when
// given, is called once the temporary file is written and flushed, right
// before the rename: crash tests stop the writer there. Errors raise RegistryFileError and leave no
// temporary file.
void replace(const std::filesystem::path& file, const std::string& text,
             const std::function<void()>& beforeRename = {});

} // namespace brevant::atomic_file
