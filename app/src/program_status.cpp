/*
 * Redraws the status line from the board's logger on a timer. The observer calls only note the
 * device and count failed frames, which the next refresh picks up; a log problem alone goes to the
 * window at once. Without a charge a hint takes the place of the figures.
 */
#include "program_status.h"

#include "chargelog/charge_logger.h"
#include "gui/main_window.h"
#include "pipeline/board_pipeline.h"

namespace brevant {

ProgramStatus::ProgramStatus(MainWindow& window, const BoardPipeline& board, TimeSource& time)
    : window_(window), board_(board), timer_(time.timer([this] { refresh(); })) {
    timer_->start(std::chrono::milliseconds(kRefreshMs));
    // Fills the status line now instead of after the first 250 ms.
    refresh();
}

void ProgramStatus::logProblem(const std::string& message) {
    window_.showLogProblem(QString::fromStdString(message));
}

void ProgramStatus::refresh() {
    const ChargeLogger& logger = board_.logger();
    const ChargeAccumulator* charge = logger.accumulator();
    if (charge == nullptr) {
        window_.showChargeHint(board_.port().isOpen() && !device_.isEmpty()
                                   ? "Listening on " + device_ + ": switch the charger on"
                                   : QString("Press Start, then switch the charger on"));
        window_.showLogNote(QString());
        return;
    }
    // The charge is still running: summary asks for a stop reason, but none of the figures below
    // shows it.
    const ChargeSummary summary = charge->summary(ChargeStop::ProgramExit);
    ChargeFigures figures;
    figures.elapsedSeconds = summary.durationSeconds;
    figures.capacityMah = summary.capacityMah;
    figures.energyWh = summary.energyWh;
    const ChargeCheckpoint totals = charge->checkpoint();
    figures.state = totals.state;
    if (const auto since = charge->stateSince()) {
        // Both count from the charge's start: a state entered at 600 s shows 900 s when the charge
        // has lasted 1500 s.
        figures.stateSeconds = summary.durationSeconds - *since;
    }
    if (summary.internalResistance) {
        figures.internalResistance = summary.internalResistance->resistance;
    }
    figures.frameErrors = frameErrors_;
    const auto reported = charge->reportedEnd();
    window_.showChargeFigures(figures, reported ? QString::fromStdString(chargeEndText(*reported))
                                                : QString("running"));

    if (const auto log = logger.currentLog()) {
        // Refreshes of the same log must skip this, or a problem would vanish within one tick.
        if (log->csv != shownLog_) {
            // A new log: the problems of the one before are over.
            shownLog_ = log->csv;
            window_.clearLogProblem();
        }
        window_.showLogFile(QString::fromStdString(log->csv.filename().string()));
    } else {
        window_.showLogNote(logger.logging() ? "not logged" : "not logged (Log charges is off)");
    }
}

} // namespace brevant
