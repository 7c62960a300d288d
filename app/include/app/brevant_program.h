#pragma once
// The whole program: the state it owns (the charge parameters, the board's
// pipeline with its live recorder and log), the windows that present it and
// the observers of the board, created and destroyed in a fixed order.
//
// Start-up: the serial link (port closed), the main window, then the
// settings dialog, whose creation loads the charge parameters, then the
// board's pipeline, which reads them. Shutdown: the running charge ends, then
// the settings dialog goes, then the main window, then the pipeline with its
// port.

#include "app/serial_link.h"
#include "chargelog/charge_logger.h"
#include "chargelog/interrupted_log_sweep.h"
#include "gui/main_window.h"
#include "gui/settings_dialog.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace brevant {

class ProgramFrameFailures;
class StopSignals;
class ProgramStatus;
class PastChargesMenu;
class ProgramDesktop;
class ProgramLabFeed;
class ProgramLiveZoom;
class ProgramLogbook;
class ProgramLogbookActions;

struct ProgramEnvironment {
    std::filesystem::path settingsFile;   // the per-user registry file
    DeviceFolders deviceFolders;          // where serial devices are looked for
    std::filesystem::path traceDirectory; // empty: the current directory
    // Where charge logs go unless the settings name a folder; empty: the
    // user's charges folder.
    std::filesystem::path chargesFolder;
    // Where the charges are indexed; empty: the user's logbook.
    std::filesystem::path logbookFile;
    // Told to the desktop when no frame comes for this long during a charge.
    std::chrono::milliseconds frameSilence = std::chrono::seconds(30);
    // The clocks and timers of the line, the log, the status line and the
    // desktop's watcher; it must outlive the program.
    TimeSource* time = &eventLoopTime();
    // Interrupted logs of earlier runs are finished at idle priority; tests
    // that wait for them on a loaded machine ask for the normal one.
    bool sweepAtIdlePriority = true;
};

// The environment of a real run: the user's settings file, /dev and sysfs,
// the trace in the current directory.
ProgramEnvironment userEnvironment();

class BrevantProgram {
  public:
    explicit BrevantProgram(ProgramEnvironment environment,
                            std::function<void(const std::string&)> lifecycleLog = {});
    ~BrevantProgram();

    MainWindow& mainWindow() { return *mainWindow_; }
    SettingsDialog& settingsDialog() { return *settings_; }
    SerialLink& link() { return *link_; }
    // Follows every charge; writes its log unless logging is turned off.
    ChargeLogger* chargeLogger() { return &link_->pipeline().logger(); }
    ChargeLogMenu& programMenu() { return mainWindow_->chargeLogMenu(); }
    PastChargesMenu& pastCharges() { return mainWindow_->pastChargesMenu(); }
    ProgramLogbook& logbook() { return *logbook_; }
    LogbookMenu& logbookMenu() { return mainWindow_->logbookMenu(); }

    // From now on SIGTERM, SIGINT and SIGHUP (a logout, `systemctl stop`,
    // Ctrl+C) end the program as a close of its window does: the charge ends
    // with its summary, the trace is written, the locks go, status 0. For
    // the program's own process only: the signals' handlers are process-wide.
    void closeOnStopSignals();

  private:
    class WindowObserver;

    void note(const std::string& what) const;
    void showLinkEvent(const LinkEvent& event);
    // The board's pipeline with its log, and its observers.
    void startBoard(const ProgramEnvironment& environment);
    // Logs an earlier run left unfinished get their summaries on a thread of
    // their own, once the window has been painted.
    void finishInterruptedLogsLater(const std::filesystem::path& folder, bool atIdlePriority);

    std::function<void(const std::string&)> log_;
    // Told by the board until its end.
    std::unique_ptr<ProgramDesktop> desktop_;
    std::unique_ptr<ProgramLabFeed> labFeed_;
    std::unique_ptr<ProgramLogbook> logbook_;
    std::unique_ptr<PortStore> portStore_;
    // Fed by the pipeline's logging thread: it goes after the pipeline.
    std::unique_ptr<ProgramLiveZoom> liveZoom_;
    std::unique_ptr<SerialLink> link_;
    std::unique_ptr<WindowObserver> windowObserver_;
    // Before the window, whose logbook entries ask it.
    std::unique_ptr<ProgramLogbookActions> logbookActions_;
    std::unique_ptr<MainWindow> mainWindow_;
    std::unique_ptr<ProgramFrameFailures> frameFailures_;
    std::string staleLockDevice_; // the device the status line's lock notice is of
    std::unique_ptr<StopSignals> stopSignals_;
    // The parameters the board reads, and their store; the dialog edits
    // them.
    std::unique_ptr<ChargeSettings> chargeSettings_;
    std::unique_ptr<SettingsDialog> settings_;
    std::unique_ptr<ProgramStatus> status_;
    QMetaObject::Connection afterFirstPaint_;
    std::unique_ptr<InterruptedLogSweep> sweep_;
};

// The entry: runs the program until its main window is closed.
int runBrevant(int argc, char** argv);

} // namespace brevant
