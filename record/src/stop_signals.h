#pragma once
// SIGTERM and SIGINT into the event loop: the handler only writes the
// signal's number into a pipe, and the loop reads it and calls `onStop`
// there, where ending charges and writing files is safe.

#include <functional>
#include <memory>

class QSocketNotifier;

namespace brevant::record {

class StopSignals {
  public:
    explicit StopSignals(std::function<void(int signal)> onStop);
    // Puts the default handlers back.
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

  private:
    std::function<void(int)> onStop_;
    int readEnd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace brevant::record
