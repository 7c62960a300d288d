#include "app/brevant_program.h"

#include "app/program_command_line.h"
#include "chargelog/log_naming.h"
#include "common/stop_signals.h"
#include "gui/error_report.h"
#include "program_desktop.h"
#include "program_frame_failures.h"
#include "program_lab_feed.h"
#include "program_past_charges.h"
#include "program_status.h"
#include "session_port_store.h"
#include "store/log_settings.h"
#include "store/registry_file.h"
#include "store/registry_port_store.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <cstdio>

namespace brevant {
namespace {

void showException(std::exception_ptr error) {
    DefaultErrorReport::guarded([&] { std::rethrow_exception(error); });
}

// Runs `action` once, after the first paint of the watched widget has been
// done: what can wait must not hold back the window's first appearance.
class AfterFirstPaint : public QObject {
  public:
    AfterFirstPaint(QWidget& widget, std::function<void()> action)
        : widget_(widget), action_(std::move(action)) {
        widget_.installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &widget_ && event->type() == QEvent::Paint) {
            widget_.removeEventFilter(this);
            QTimer::singleShot(0, this, [this] { action_(); });
        }
        return false;
    }

  private:
    QWidget& widget_;
    std::function<void()> action_;
};

} // namespace

ProgramEnvironment userEnvironment() {
    return {settingsFilePath(), DeviceFolders{}, {}, {}};
}

BrevantProgram::BrevantProgram(ProgramEnvironment environment,
                               std::function<void(const std::string&)> lifecycleLog)
    : log_(std::move(lifecycleLog)) {
    TimeSource& time = *environment.time;
    desktop_ = std::make_unique<ProgramDesktop>(
        environment.frameSilence, [this] { return logger_ ? logger_->accumulator() : nullptr; },
        time);
    labFeed_ = std::make_unique<ProgramLabFeed>(environment.settingsFile, *environment.time);
    auto portStore = std::make_unique<SessionPortStore>(environment.settingsFile);
    SessionPortStore& ports = *portStore;
    portStore_ = std::move(portStore);
    // Frames are handled by the main window, which is created next; none can
    // arrive before Start opens the port.
    link_ = std::make_unique<SerialLink>(
        *portStore_, environment.deviceFolders, environment.traceDirectory, time,
        [this](std::span<const std::uint8_t> frame) {
            countingFailures([&] { form_->onStatusFrame(frame); });
        },
        [this](std::span<const std::uint8_t> frame) {
            if (status_) {
                status_->chargeStarted();
            }
            countingFailures([&] { form_->onStartFrame(frame); });
        },
        showException, [this](const LinkEvent& event) { showLinkEvent(event); });

    form_ = std::make_unique<MainWindow>(*link_);
    note("create Form1");
    frameFailures_ =
        std::make_unique<ProgramFrameFailures>(link_->port(), time, [this](const QString& text) {
            form_->statusLine->showFrameFailures(text);
        });
    link_->port().setFrameFailureReport(
        [this](std::exception_ptr error) { frameFailures_->failed(error); });
    link_->port().setDroppedFramesReport(
        [this](std::uint64_t count) { frameFailures_->framesLeftOut(count); });
    settings_ = std::make_unique<SettingsDialog>(
        environment.settingsFile,
        [](const std::function<void()>& handler) { DefaultErrorReport::guarded(handler); });
    note("create fm_Settings");
    // A frame that waited behind a box is plotted at the time it was cut, as
    // the log has it.
    form_->attachSettings(settings_.get(), settings_->parameters(), [&time, this] {
        return localWallClockMs(time.unixMs() - link_->handedFrameAgeMs());
    });
    if (const auto& problem = settings_->settingsLocationProblem()) {
        // Said once, for the parameters and the port table alike.
        ports.keepForThisRunOnly();
        DefaultErrorReport::show(*problem +
                                 ". Port numbers given to the devices found now are not kept "
                                 "either");
    }
    DefaultErrorReport::guarded([this] { link_->ports().numberPresentDevices(); });
    startChargeLog(environment);
}

void BrevantProgram::startChargeLog(const ProgramEnvironment& environment) {
    const LogSettings settings = readLogSettings(environment.settingsFile);
    const std::filesystem::path defaultFolder =
        !environment.chargesFolder.empty() ? environment.chargesFolder : defaultChargesFolder();
    ChargeLogSetup setup;
    setup.folder = settings.folder ? *settings.folder : defaultFolder;
    setup.logging = settings.enabled;
    setup.programVersion = BREVANT_VERSION;
    setup.clock = chargeLogClockOn(*environment.time);
    finishInterruptedLogsLater(setup.folder, environment.sweepAtIdlePriority);
    // Also with logging off: it follows the charge for the status line.
    // Its problems go to the status line: a box would stop nothing but the
    // user.
    logger_ = std::make_unique<ChargeLogger>(std::move(setup), settings_->parameters(),
                                             [this](const std::string& message) {
                                                 if (status_) {
                                                     status_->logProblem(message);
                                                 }
                                             });
    // The summary when the charger reports the end, and the final one.
    const auto publishSummary = [this](const ChargeSidecar& sidecar,
                                       const std::optional<ChargeLogPaths>& log) {
        labFeed_->chargeSummedUp(sidecar, log);
    };
    logger_->setReportedEndObserver(publishSummary);
    logger_->setChargeEndObserver(publishSummary);
    status_ = std::make_unique<ProgramStatus>(*form_, *logger_, *link_, *environment.time);
    // Owned by the window, whose menu it fills.
    menu_ = new ProgramMenu(*form_, *logger_,
                            {BREVANT_VERSION, environment.settingsFile, defaultFolder});
    pastCharges_ = new ProgramPastCharges(*form_, *logger_);
    form_->statusLine->setLogFileOpener(
        [this] { DefaultErrorReport::guarded([this] { menu_->openChargesFolder(); }); });
    link_->observeCutFrames([this](bool startFrame, std::span<const std::uint8_t> frame) {
        if (startFrame) {
            logger_->onStartFrame(frame);
        } else {
            logger_->onStatusFrame(frame);
            labFeed_->rowLogged(*logger_);
        }
        desktop_->cutFrame(startFrame, frame);
    });
    link_->setLineObserver(
        [this] {
            logger_->lineWentAway(kLineClosedGap);
            status_->lineClosed();
            desktop_->lineClosed();
            labFeed_->lineClosed();
        },
        [this](int number, const std::string& device) {
            if (device != staleLockDevice_) {
                form_->statusLine->showDeviceNotice({});
            }
            logger_->setPort(portLabel(number), device);
            status_->lineOpened(QString::fromStdString(device));
            desktop_->lineOpened(portLabel(number));
            labFeed_->lineOpened(portLabel(number));
        });
    QObject::connect(settings_.get(), &QDialog::accepted, [this] {
        logger_->parametersChanged();
        frameFailures_->parametersChanged();
    });
    logTimer_ = environment.time->timer([this] { logger_->tick(); });
    logTimer_->start(std::chrono::seconds(1));
}

void BrevantProgram::finishInterruptedLogsLater(const std::filesystem::path& folder,
                                                bool atIdlePriority) {
    afterFirstPaint_ = std::make_unique<AfterFirstPaint>(*form_, [this, folder, atIdlePriority] {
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
    desktop_->linkEvent(event);
    labFeed_->linkEvent(event);
    if (!form_) {
        // The link's end while the program goes away: the window is gone.
        return;
    }
    const QString device = QString::fromStdString(event.device);
    switch (event.kind) {
    case LinkEvent::Kind::Waiting:
        form_->showDeviceAwaited(device);
        if (logger_) {
            logger_->lineWentAway(kDeviceLostGap);
        }
        break;
    case LinkEvent::Kind::StillAway:
        form_->reportLongDeviceLoss(
            device, static_cast<int>(
                        std::chrono::duration_cast<std::chrono::seconds>(link_->port().longLoss())
                            .count()));
        break;
    case LinkEvent::Kind::Back:
    case LinkEvent::Kind::Ended:
        form_->showDeviceBack();
        break;
    case LinkEvent::Kind::StaleLockInTheWay:
        // Stays while this device is used: it is told once.
        staleLockDevice_ = event.device;
        form_->statusLine->showDeviceNotice(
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
            if (form_->close()) {
                QCoreApplication::exit(0);
            }
        },
        std::vector<int>{SIGTERM, SIGINT, SIGHUP});
}

void BrevantProgram::countingFailures(const std::function<void()>& handler) {
    try {
        handler();
    } catch (...) {
        if (status_) {
            status_->frameFailed();
        }
        throw;
    }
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
    afterFirstPaint_.reset();
    // The log reads the settings' parameters and is fed by the link.
    logTimer_.reset();
    status_.reset();
    link_->observeCutFrames({});
    link_->setLineObserver({}, {});
    logger_.reset();
    settings_.reset();
    note("destroy fm_Settings");
    link_->port().setFrameFailureReport({});
    link_->port().setDroppedFramesReport({});
    frameFailures_.reset();
    form_.reset();
    note("destroy Form1");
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
    QApplication application(argc, argv);
    // The desktop finds the menu entry, its name and icon by this id.
    QGuiApplication::setDesktopFileName("org.example.brevant");
    // Qt has taken its own options out by now; anything left is a mistake.
    const ProgramCommandLine line = readProgramCommandLine(QCoreApplication::arguments());
    if (!line.error.empty()) {
        return usageError(line.error);
    }
    BrevantProgram program(userEnvironment());
    program.closeOnStopSignals();
    program.mainWindow().move(64, 45);
    program.mainWindow().show();
    return QApplication::exec();
}

} // namespace brevant
