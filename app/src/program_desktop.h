#pragma once
// The program's word to the desktop: a notification when a charge completes
// or the charger reports an error, when the device is lost and back, and
// when the frames stop during a charge; and a lock against suspending while
// a charge is recorded. What to tell is the watcher's decision; this class
// feeds it from the board's pipeline and passes its reactions to the buses.
//
// The buses are reached at the first thing to tell: a run that never sees a
// charge or a lost device never connects to them.

#include "charger/charge_event_watcher.h"
#include "charger/charge_summary.h"
#include "common/time_source.h"
#include "desktop/bus_warning.h"
#include "pipeline/board_observer.h"
#include "seriallink/serial_port.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace brevant {

class DesktopNotifications;
class SleepInhibitor;

class ProgramDesktop : public BoardObserver {
  public:
    // `accumulator`: the running charge's totals, when it is logged. A
    // silence is counted on `time`.
    ProgramDesktop(std::chrono::milliseconds silence,
                   std::function<const ChargeAccumulator*()> accumulator, TimeSource& time);
    ~ProgramDesktop();
    ProgramDesktop(const ProgramDesktop&) = delete;
    ProgramDesktop& operator=(const ProgramDesktop&) = delete;

    void chargeStarted(const ChargeSidecar& sidecar,
                       const std::optional<ChargeLogPaths>& log) override;
    void statusFrameCut(const DecodedStatusFrame& frame, const ChargeRow* logged) override;
    void linkEvent(const LinkEvent& event) override;
    void lineClosed() override;
    void lineOpened(const std::string& portLabel, const std::string& device) override;

    // A notification of the program's own (a charge unlike its cell's).
    void notify(const QString& summary, const QString& body);

  private:
    void react(const ChargeEventReaction& reaction);
    void tell(const ChargeEvent& event);
    std::int64_t nowMs() const;

    ChargeEventWatcher watcher_;
    std::function<const ChargeAccumulator*()> accumulator_;
    std::string portLabel_;
    TimeSource& time_;
    std::unique_ptr<Timer> tick_;
    BusWarning warn_ = warnOnce(); // one warning for both buses
    std::unique_ptr<DesktopNotifications> notifications_;
    std::unique_ptr<SleepInhibitor> inhibitor_;
};

} // namespace brevant
