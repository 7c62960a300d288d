#pragma once
// The errors of the logbook. Every text names the database file.

#include "common/errors.h"

#include <string>

namespace brevant {

class LogbookError : public BrevantError {
    using BrevantError::BrevantError;
};

// A call into SQLite that failed, with SQLite's extended result code, so that
// a caller can tell a database another process holds (busy, worth another
// try) from one that cannot be read at all.
class SqliteError : public LogbookError {
  public:
    SqliteError(const std::string& message, const std::string& reason, int resultCode)
        : LogbookError(message), reason_(reason), resultCode_(resultCode) {}

    int resultCode() const noexcept { return resultCode_; }
    // SQLite's words for the failure, and the system's where a system call
    // failed: the end of message(), without the file and what was being done.
    const std::string& reason() const noexcept { return reason_; }
    // SQLITE_BUSY or SQLITE_LOCKED, in any of their extended forms.
    bool busy() const noexcept;

  private:
    std::string reason_;
    int resultCode_;
};

} // namespace brevant
