/*
 * Turns the error numbers of the temporary-file replacement into RegistryFileError and clears the
 * temporaries of dead writers; the caller holds the file's lock across both steps.
 */
#include "atomic_file.h"

#include "common/system_error_text.h"
#include "store/registry_document.h"

#include <system_error>
#include <unistd.h>

namespace brevant::atomic_file {

namespace fs = std::filesystem;

FileDescriptor::~FileDescriptor() {
    // A negative value marks a failed open or a descriptor handed on by release().
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void failFile(const std::string& what, const fs::path& path, int error) {
    const std::string reason = systemErrorText(error);
    throw RegistryFileError(what + " " + path.string() + ": " + reason, reason);
}

void removeStaleTemporaries(const fs::path& file) {
    std::error_code ec;
    const std::string prefix = temporaryPrefix(file);
    for (const auto& entry : fs::directory_iterator(file.parent_path(), ec)) {
        // Searching from position 0 only matches at the start, so this is a prefix test.
        if (entry.path().filename().string().rfind(prefix, 0) == 0) {
            fs::remove(entry.path(), ec);
        }
    }
}

void replace(const fs::path& file, const std::string& text,
             const std::function<void()>& beforeRename) {
    if (const int error = replaceFileThroughTemporary(file, text, beforeRename); error != 0) {
        failFile("Cannot write", file, error);
    }
}

} // namespace brevant::atomic_file
