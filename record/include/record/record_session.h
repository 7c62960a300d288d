#pragma once
// The ports of one run of brevant-record, from the start to the end.
//
// A port that cannot be opened at the start (its board not plugged in yet,
// its device held by another program) is tried again every 10 s and
// recorded from when it opens. The run gives up only when no port has
// opened within its first minute, or later when every port it has opened
// has lost its device for good and none is left to try: then it fails, so
// that a service manager starts it again. A charge whose summary could not
// be written makes the end of the run a failure of its own.

#include "chargelog/disk_sync_worker.h"
#include "common/time_source.h"
#include "record/port_recorder.h"

#include <chrono>
#include <functional>
#include <list>
#include <memory>

namespace brevant::record {

// The exit statuses a run ends with, besides 0 (stopped by a signal).
inline constexpr int kNoPortOpened = 1; // none opened in time, or none left
inline constexpr int kSummaryNotWritten = 3;

class RecordSession {
  public:
    // The tries, one every PortRecorder::kOpenRetryInterval, that a run
    // without an open port makes before it gives up: a minute.
    static constexpr int kTriesBeforeGivingUp = 6;
    static constexpr std::chrono::seconds kTickInterval{1};

    // `finished` is told, with the exit status, when the run gives up; the
    // caller then ends it with stop(). `time` and `parameters` must outlive
    // the session.
    RecordSession(TimeSource& time, const ChargeParameters& parameters, EventSink sink,
                  std::function<void(int status)> finished);
    ~RecordSession();
    RecordSession(const RecordSession&) = delete;
    RecordSession& operator=(const RecordSession&) = delete;

    // Before start(). `table` must outlive the session; the setup's time and
    // its log's disk worker are the session's.
    void addPort(PortTable& table, PortRecorderSetup setup);

    // Opens every port; then, on the session's time, tries the ones not
    // opened yet again, and looks each second whether any port is left.
    void start();
    // Ends every running charge with its summary told, and the timers. A
    // second stop does nothing.
    void stop();

    // The exit status of a run that ended with `status`: kSummaryNotWritten
    // instead when a charge's summary could not be written (known after
    // stop()).
    int exitStatus(int status) const;

  private:
    void tryAgain();
    void tick();
    void giveUp(const std::string& text);

    TimeSource& time_;
    const ChargeParameters& parameters_;
    EventSink sink_;
    std::function<void(int)> finished_;
    // The disk work of every port's log: one thread, however many ports.
    // Before the recorders, whose loggers give it their jobs to the end.
    DiskSyncWorker diskWorker_;
    std::list<PortRecorder> recorders_;
    std::unique_ptr<Timer> retry_;
    std::unique_ptr<Timer> tick_;
    int tries_ = 0;
    bool anyOpened_ = false;
    bool gaveUp_ = false;
    bool stopped_ = false;
};

} // namespace brevant::record
