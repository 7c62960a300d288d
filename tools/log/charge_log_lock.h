#pragma once
// A charge log held against every other writer of its sidecar while the
// user's change goes in (setChargeCell, setChargeNote).
//
// A log that a running program still writes is refused: that program keeps
// the sidecar in memory and writes it again until the charge ends, which
// would undo the change. It holds the CSV's lock (flock) meanwhile; this
// takes the same lock, so that neither it nor a finisher of an interrupted
// log writes the sidecar beside the change.

#include <filesystem>

namespace brevant::logtool {

class ChargeLogLock {
  public:
    // Raises ChargeLogError when `csv` cannot be opened, is no regular file
    // (a link included), or a program still writes it.
    explicit ChargeLogLock(const std::filesystem::path& csv);
    ~ChargeLogLock();
    ChargeLogLock(const ChargeLogLock&) = delete;
    ChargeLogLock& operator=(const ChargeLogLock&) = delete;

  private:
    void close();

    int fd_ = -1;
};

} // namespace brevant::logtool
