#pragma once
// Reading a file that someone else may have put in our way: a FIFO that
// would stop the open until a writer comes, a device such as /dev/zero that
// never ends, a link planted where a file was expected. The file is opened
// without blocking, must be a regular file, and is read up to a bound that
// fits its kind, also when it grows while it is read.

#include <cstddef>
#include <filesystem>
#include <string>
#include <sys/types.h>

namespace brevant {

enum class LinkRule {
    Follow, // a link the user made on purpose (a dotfile manager's)
    Refuse, // no link is expected there: one is refused, not followed
};

// A regular file opened for reading without blocking, or why not. Closes
// what it holds.
class OpenedRegularFile {
  public:
    OpenedRegularFile(const std::filesystem::path& file, LinkRule links);
    ~OpenedRegularFile();
    OpenedRegularFile(const OpenedRegularFile&) = delete;
    OpenedRegularFile& operator=(const OpenedRegularFile&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    // The file is not there; reason() then is the system's text for it.
    bool missing() const { return missing_; }
    // Why it is not open, as BoundedFileRead's reason.
    const std::string& reason() const { return reason_; }
    int descriptor() const { return fd_; }
    mode_t mode() const { return mode_; }
    uid_t owner() const { return owner_; }
    off_t size() const { return size_; }

  private:
    int fd_ = -1;
    bool missing_ = false;
    std::string reason_;
    mode_t mode_ = 0;
    uid_t owner_ = 0;
    off_t size_ = 0;
};

struct BoundedFileRead {
    enum class Status { Read, Missing, Refused };
    Status status = Status::Missing;
    std::string bytes;
    // Why it was refused, to follow "Cannot read <file>: ": the system's
    // text, "not a regular file", "a symbolic link", "the file is larger
    // than 4 MiB".
    std::string reason;
    // Of the file that was read, for callers that check who may read it.
    mode_t mode = 0;
    uid_t owner = 0;

    bool read() const { return status == Status::Read; }
};

BoundedFileRead readBoundedFile(const std::filesystem::path& file, std::size_t maxBytes,
                                LinkRule links);

// "16 MiB", "64 KiB", "100 bytes": a bound as a reason states it.
std::string byteCountText(std::size_t bytes);

} // namespace brevant
