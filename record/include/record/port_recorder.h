#pragma once
// One port of the headless recorder: a board's pipeline (the port, the
// frame checks of the window's recorder, the charge log), told as lines.
// What happens on the port goes to the event sink as one text per event, in the
// order it happened: the end of a logged charge is told once its summary is
// on the disk (or could not be written), and what the port tells meanwhile
// waits behind it.
//
// Everything runs on the thread of the event loop, one port after another;
// nothing a port meets (a device that cannot be opened, that goes away, a
// log that cannot be written) reaches the other ports.

#include "chargelog/charge_logger.h"
#include "charger/charge_parameters.h"
#include "common/time_source.h"
#include "pipeline/board_observer.h"
#include "pipeline/board_pipeline.h"
#include "pipeline/logbook_writer.h"
#include "record/event_text.h"
#include "record/frame_error_summary.h"
#include "seriallink/port_table.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace brevant::mqtt {
class LabFeed;
} // namespace brevant::mqtt

namespace brevant::record {

// `problem`: the line tells a problem, or the end of one (a device back),
// and is printed also when the output is quiet.
using EventSink =
    std::function<void(bool problem, const std::string& portLabel, const std::string& text)>;

struct PortRecorderSetup {
    std::string label;  // the port's name in the output and the log names
    int portNumber = 1; // in the port table given
    std::filesystem::path traceDirectory;
    ChargeLogSetup log;
    // Where the port's status, charges and presence are published; none:
    // nowhere. It must outlive the recorder.
    mqtt::LabFeed* feed = nullptr;
    // The cell on the charger, for every charge of the port; none: not told.
    std::optional<CellInfo> cell;
    // Where the port's logged charges are indexed; none: nowhere. It must
    // outlive the recorder.
    LogbookWriter* logbook = nullptr;
    // The clocks and timers of the port, its frame checks and its log (the
    // log's clock is taken from it); it must outlive the recorder.
    TimeSource* time = &eventLoopTime();
};

class PortRecorder : private BoardObserver {
  public:
    // How often whoever opens the port tries again after a failed open; the
    // failure's line says so.
    static constexpr std::chrono::seconds kOpenRetryInterval{10};

    // `ports` and `parameters` must outlive the recorder.
    PortRecorder(PortTable& ports, PortRecorderSetup setup, const ChargeParameters& parameters,
                 EventSink sink);
    ~PortRecorder();
    PortRecorder(const PortRecorder&) = delete;
    PortRecorder& operator=(const PortRecorder&) = delete;

    const std::string& label() const { return setup_.label; }

    // Opens the port; false when it cannot be opened. The reason is told the
    // first time, and again when it is another one; an open after that is
    // told as the end of the problem.
    bool open();
    // The port has been opened (its device may have gone since).
    bool opened() const { return opened_; }
    // The port is open, or waits for its device to come back.
    bool recording() const;
    // The summary of one of its charges could not be written.
    bool summaryLost() const { return summaryLost_; }
    // The end of the program: closes the port, ends a running charge
    // ("program exit"), waits for its files and tells what became of the
    // summaries.
    void stop();

  private:
    void chargeStarted(const ChargeSidecar& sidecar,
                       const std::optional<ChargeLogPaths>& log) override;
    void chargeReportedEnd(const ChargeSidecar& sidecar,
                           const std::optional<ChargeLogPaths>& log) override;
    void chargeEnded(const ChargeSidecar& sidecar,
                     const std::optional<ChargeLogPaths>& log) override;
    void statusFrameCut(const DecodedStatusFrame& frame, const ChargeRow* logged) override;
    void frameFailed(std::exception_ptr error) override;
    void logProblem(const std::string& message) override;
    void linkEvent(const LinkEvent& event) override;
    void portFailed(std::exception_ptr error) override;
    void secondPassed() override;

    // To the feed: when the charger reports the end, and at the charge's end.
    void publishCharge(const ChargeSidecar& sidecar, const ChargeComparison& comparison,
                       const std::optional<ChargeLogPaths>& log);
    ChargeComparison comparisonOf(const ChargeSidecar& sidecar,
                                  const std::optional<ChargeLogPaths>& log);
    void onSummaryWrite(const SummaryWrite& write);
    void tellOnline(bool online);
    void tell(const std::string& text);
    void tellError(const std::string& text);
    void flushLines();

    // A line to tell; one that ends a logged charge waits for its sidecar.
    struct Line {
        bool problem = false;
        std::string text;
        std::filesystem::path awaitedSidecar; // empty: ready
        std::optional<ChargeSummary> summary;
    };

    PortTable& ports_;
    PortRecorderSetup setup_;
    EventSink sink_;
    FrameErrorSummary frameErrors_;
    std::string device_;
    bool opened_ = false;
    std::string openFailure_; // the reason last told, until the port opens
    std::deque<Line> lines_;
    bool summaryLost_ = false;
    bool stopping_ = false;
    std::optional<BoardLogbook> logbookObserver_;
    std::unique_ptr<BoardPipeline> pipeline_; // last: it tells the members above
};

} // namespace brevant::record
