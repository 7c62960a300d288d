#include "app/brevant_program.h"

#include "app/program_command_line.h"
#include "chargelog/log_naming.h"
#include "common/stop_signals.h"
#include "common/user_locale.h"
#include "gui/error_report.h"
#include "gui/past_charges_menu.h"
#include "gui/widgets_application.h"
#include "logbook/logbook_file.h"
#include "program_desktop.h"
#include "program_frame_failures.h"
#include "program_lab_feed.h"
#include "program_live_zoom.h"
#include "program_logbook.h"
#include "program_logbook_actions.h"
#include "program_status.h"
#include "session_port_store.h"
#include "store/log_settings.h"
#include "store/registry_file.h"
#include "store/registry_port_store.h"

#include <QCoreApplication>
#include <cstdio>

namespace brevant {
namespace {

void showException(std::exception_ptr error) {
    DefaultErrorReport::guarded([&] { std::rethrow_exception(error); });
}

} // namespace

ProgramEnvironment userEnvironment() {
    return {settingsFilePath(), DeviceFolders{}, {}, {}, {}};
}

// The window's part of what the board tells: its header, the device's
// notices, the port's errors in a box.
class BrevantProgram::WindowObserver : public BoardObserver {
  public:
    explicit WindowObserver(BrevantProgram& program) : program_(program) {}

    void readoutChanged(const HeaderReadout& latest) override {
        program_.mainWindow_->readoutChanged(latest);
    }
    void warningHidden() override { program_.mainWindow_->hideWarning(); }
    void lineOpened(const std::string&, const std::string& device) override {
        if (device != program_.staleLockDevice_) {
            program_.mainWindow_->showDeviceNotice({});
        }
    }
    void linkEvent(const LinkEvent& event) override { program_.showLinkEvent(event); }
    void portFailed(std::exception_ptr error) override { showException(error); }

  private:
    BrevantProgram& program_;
};

BrevantProgram::BrevantProgram(ProgramEnvironment environment,
                               std::function<void(const std::string&)> lifecycleLog)
    : log_(std::move(lifecycleLog)) {
    TimeSource& time = *environment.time;
    desktop_ = std::make_unique<ProgramDesktop>(
        environment.frameSilence,
        [this] { return link_ ? link_->pipeline().logger().accumulator() : nullptr; }, time);
    labFeed_ = std::make_unique<ProgramLabFeed>(environment.settingsFile, *environment.time);
    auto portStore = std::make_unique<SessionPortStore>(environment.settingsFile);
    SessionPortStore& ports = *portStore;
    portStore_ = std::move(portStore);
    // The board's pipeline comes once the settings have loaded the
    // parameters it reads; no frame can arrive before Start opens the port.
    link_ = std::make_unique<SerialLink>(*portStore_, environment.deviceFolders);

    mainWindow_ = std::make_unique<MainWindow>(*link_);
    note("create the main window");
    // The dialog's creation loads the parameters the program holds.
    chargeSettings_ = std::make_unique<ChargeSettings>(environment.settingsFile);
    settings_ = std::make_unique<SettingsDialog>(
        *chargeSettings_,
        [](const std::function<void()>& handler) { DefaultErrorReport::guarded(handler); });
    note("create the settings dialog");
    startBoard(environment);
    if (const auto& problem = settings_->settingsLocationProblem()) {
        // Said once, for the parameters and the port table alike.
        ports.keepForThisRunOnly();
        DefaultErrorReport::show(*problem +
                                 ". Port numbers given to the devices found now are not kept "
                                 "either");
    }
    DefaultErrorReport::guarded([this] { link_->ports().numberPresentDevices(); });
}

void BrevantProgram::startBoard(const ProgramEnvironment& environment) {
    const LogSettings settings = readLogSettings(environment.settingsFile);
    const std::filesystem::path defaultFolder =
        !environment.chargesFolder.empty() ? environment.chargesFolder : defaultChargesFolder();
    BoardSetup setup;
    setup.traceDirectory = environment.traceDirectory;
    setup.holdFramesOnFailure = true; // until its box has been told
    setup.path.time = environment.time;
    setup.path.decimalSeparator = userDecimalSeparator();
    // Also with logging off: it follows the charge for the status line.
    setup.path.log.folder = settings.folder ? *settings.folder : defaultFolder;
    setup.path.log.logging = settings.enabled;
    setup.path.log.programVersion = BREVANT_VERSION;
    finishInterruptedLogsLater(setup.path.log.folder, environment.sweepAtIdlePriority);
    BoardPipeline& board = link_->startPipeline(std::move(setup), chargeSettings_->parameters());
    // A frame that waited behind a box is plotted at the time it was cut, as
    // the log has it.
    mainWindow_->attachSettings(settings_.get(), board.recorder());

    windowObserver_ = std::make_unique<WindowObserver>(*this);
    status_ = std::make_unique<ProgramStatus>(*mainWindow_, board, *environment.time);
    logbook_ = std::make_unique<ProgramLogbook>(
        !environment.logbookFile.empty() ? environment.logbookFile : defaultLogbookFile(),
        environment.settingsFile, board.logger(),
        [this](const QString& summary, const QString& body) { desktop_->notify(summary, body); },
        [this](const QString& text) {
            if (mainWindow_) {
                mainWindow_->showCell(text);
            }
        },
        [this](const std::string& message) {
            if (status_) {
                status_->logProblem(message);
            } else {
                qWarning("Brevant: %s", message.c_str());
            }
        });
    frameFailures_ = std::make_unique<ProgramFrameFailures>(
        board, *environment.time,
        [this](const QString& text) { mainWindow_->showFrameFailures(text); });
    // The status line counts a failure before its box holds everything up.
    liveZoom_ = std::make_unique<ProgramLiveZoom>(*mainWindow_, board.path(), board.logger());
    for (BoardObserver* observer : std::initializer_list<BoardObserver*>{
             windowObserver_.get(), status_.get(), frameFailures_.get(), desktop_.get(),
             labFeed_.get(), logbook_.get(), liveZoom_.get()}) {
        board.addObserver(*observer);
    }
    mainWindow_->attachChargeLog(board.logger(),
                                 {BREVANT_VERSION, environment.settingsFile, defaultFolder});
    logbookActions_ = std::make_unique<ProgramLogbookActions>(
        *logbook_, board.logger(),
        [this](const std::filesystem::path& csv, LinkRule links) {
            mainWindow_->pastChargesMenu().showPastCharge(csv, links);
        },
        [settingsFile = environment.settingsFile, defaultFolder] {
            const LogSettings now = readLogSettings(settingsFile);
            std::vector<std::filesystem::path> folders{defaultFolder};
            if (now.folder && *now.folder != defaultFolder) {
                folders.push_back(*now.folder);
            }
            return folders;
        });
    mainWindow_->attachLogbook(*logbookActions_);
    QObject::connect(settings_.get(), &QDialog::accepted, [this] {
        link_->pipeline().parametersChanged();
        frameFailures_->parametersChanged();
        liveZoom_->parametersChanged();
    });
}

void BrevantProgram::finishInterruptedLogsLater(const std::filesystem::path& folder,
                                                bool atIdlePriority) {
    afterFirstPaint_ = QObject::connect(
        mainWindow_.get(), &MainWindow::firstPainted, [this, folder, atIdlePriority] {
            sweep_ = std::make_unique<InterruptedLogSweep>(
                folder,
                [](const InterruptedLogSweepResult& result) {
                    // Nothing the user must act on now: the summaries are in the
                    // sidecars, and a log that cannot be finished is tried again
                    // at the next start.
                    for (const auto& problem : result.problems) {
                        qWarning("Brevant: an interrupted charge log is left as it is: %s",
                                 problem.c_str());
                    }
                },
                atIdlePriority ? InterruptedLogSweep::Priority::Idle
                               : InterruptedLogSweep::Priority::Normal);
        });
}

void BrevantProgram::showLinkEvent(const LinkEvent& event) {
    if (!mainWindow_) {
        // The link's end while the program goes away: the window is gone.
        return;
    }
    const QString device = QString::fromStdString(event.device);
    switch (event.kind) {
    case LinkEvent::Kind::Waiting:
        mainWindow_->showDeviceAwaited(device);
        break;
    case LinkEvent::Kind::StillAway:
        mainWindow_->reportLongDeviceLoss(
            device, static_cast<int>(
                        std::chrono::duration_cast<std::chrono::seconds>(link_->port().longLoss())
                            .count()));
        break;
    case LinkEvent::Kind::Back:
    case LinkEvent::Kind::Ended:
        mainWindow_->showDeviceBack();
        break;
    case LinkEvent::Kind::StaleLockInTheWay:
        // Stays while this device is used: it is told once.
        staleLockDevice_ = event.device;
        mainWindow_->showDeviceNotice(
            "No lock file for " + device + ": the stale lock " +
            QString::fromStdString(event.staleLock) +
            " is another user's and may not be removed (Brevant holds the device alone all the "
            "same)");
        break;
    }
}

void BrevantProgram::closeOnStopSignals() {
    stopSignals_ = std::make_unique<StopSignals>(
        [this](int) {
            // A close that fails (the trace cannot be written) keeps the
            // window and says why, as it does for the user; the next signal
            // tries again. Out of every event loop, also a box's.
            if (mainWindow_->close()) {
                QCoreApplication::exit(0);
            }
        },
        std::vector<int>{SIGTERM, SIGINT, SIGHUP});
}

void BrevantProgram::note(const std::string& what) const {
    if (log_) {
        log_(what);
    }
}

BrevantProgram::~BrevantProgram() {
    stopSignals_.reset();
    // A log it is finishing is left for the next start.
    sweep_.reset();
    QObject::disconnect(afterFirstPaint_);
    BoardPipeline& board = link_->pipeline();
    for (BoardObserver* observer : std::initializer_list<BoardObserver*>{
             windowObserver_.get(), status_.get(), frameFailures_.get(), liveZoom_.get()}) {
        board.removeObserver(*observer);
    }
    status_.reset();
    // The charge ends with the program, told to the desktop and the lab's
    // feed, while the settings' parameters it reads are still there.
    board.finish();
    settings_.reset();
    note("destroy the settings dialog");
    frameFailures_.reset();
    mainWindow_.reset();
    note("destroy the main window");
    windowObserver_.reset();
    link_.reset();
}

int runBrevant(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    const ProgramCommandLine early = readProgramCommandLine(arguments);
    if (early.help) {
        std::fputs(programUsage().c_str(), stdout);
        return 0;
    }
    if (early.version) {
        std::printf("brevant %s\n", BREVANT_VERSION);
        return 0;
    }
    const auto usageError = [](const std::string& error) {
        std::fprintf(stderr, "brevant: %s (--help lists the options)\n", error.c_str());
        return 2;
    };
    if (const std::string error = earlyCommandLineError(arguments); !error.empty()) {
        return usageError(error); // before Qt, which would need a display
    }
    WidgetsApplication application(argc, argv, "org.example.brevant");
    // Qt has taken its own options out by now; anything left is a mistake.
    const ProgramCommandLine line = readProgramCommandLine(QCoreApplication::arguments());
    if (!line.error.empty()) {
        return usageError(line.error);
    }
    BrevantProgram program(userEnvironment());
    program.closeOnStopSignals();
    program.mainWindow().move(64, 45);
    program.mainWindow().show();
    if (line.chargeLog) {
        // The user named it: a link is followed, as Other file… follows one.
        program.pastCharges().showPastCharge(*line.chargeLog, LinkRule::Follow);
    }
    return application.exec();
}

} // namespace brevant
