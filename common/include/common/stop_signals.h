#pragma once
// Stop signals (SIGTERM, SIGINT, ...) into the event loop: the handler only
// writes the signal's number into a pipe, and the loop reads it and calls
// `onStop` there, where ending charges and writing files is safe. One at a
// time in a process.

#include <csignal>
#include <functional>
#include <memory>
#include <vector>

class QSocketNotifier;

namespace brevant {

class StopSignals {
  public:
    explicit StopSignals(std::function<void(int signal)> onStop,
                         std::vector<int> handled = {SIGTERM, SIGINT});
    // Puts the default handlers back.
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

  private:
    std::function<void(int)> onStop_;
    std::vector<int> handled_;
    int readEnd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace brevant
