#include "record/record_program.h"

#include "chargelog/interrupted_log_sweep.h"
#include "chargelog/log_naming.h"
#include "common/errors.h"
#include "common/stop_signals.h"
#include "logbook/logbook_file.h"
#include "mqtt/broker_address.h"
#include "mqtt/lab_link.h"
#include "pipeline/logbook_writer.h"
#include "record/event_text.h"
#include "record/port_listing.h"
#include "record/port_recorder.h"
#include "record/record_options.h"
#include "record/record_session.h"
#include "store/log_settings.h"
#include "store/mqtt_settings.h"
#include "store/parameter_store.h"
#include "store/port_cells.h"
#include "store/registry_file.h"
#include "store/registry_port_store.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>

namespace brevant::record {
namespace {

constexpr int kUsageError = 2;

int fail(const std::string& message) {
    std::fprintf(stderr, "brevant-record: %s\n", message.c_str());
    return kUsageError;
}

// The event lines, whole lines at a time: the sweep of interrupted logs
// reports from its own thread.
class EventPrinter {
  public:
    explicit EventPrinter(bool quiet) : quiet_(quiet) {}

    void print(bool problem, const std::string& label, const std::string& text) {
        if (quiet_ && !problem) {
            return;
        }
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        ::localtime_r(&now, &local);
        const std::string line = eventLine(local, label, text) + "\n";
        const std::lock_guard lock(mutex_);
        std::fputs(line.c_str(), stdout);
        // Read as it happens, through a pipe or the journal as well.
        std::fflush(stdout);
    }

  private:
    bool quiet_;
    std::mutex mutex_;
};

// The parameters as the window would load them from this settings file,
// read only. A file given on the command line must exist and parse; the
// user's own may be missing (the defaults), as for the window.
std::optional<ChargeParameters> loadParameters(const std::filesystem::path& file, bool given,
                                               std::string& error) {
    try {
        return readChargeParametersFile(file, given);
    } catch (const BrevantError& e) {
        error = e.message();
        return std::nullopt;
    }
}

// How long a clean end waits for the broker to take the last summaries and
// the farewell; a broker that is away by then gets them from the logs.
constexpr std::chrono::seconds kBrokerPatience{5};

// The broker's address from the command line, else from the settings; none
// when neither names one. False, with the reason, when it is unusable.
bool brokerAddress(const RecordOptions& options, const std::filesystem::path& settingsFile,
                   std::optional<mqtt::BrokerAddress>& address, std::string& error) {
    std::string url = options.mqttUrl;
    std::string passwordFile = options.mqttPasswordFile;
    if (url.empty()) {
        const MqttSettings settings = readMqttSettings(settingsFile);
        url = settings.url;
        if (passwordFile.empty() && settings.passwordFile) {
            passwordFile = settings.passwordFile->string();
        }
    }
    if (url.empty()) {
        if (!passwordFile.empty()) {
            error = "--mqtt-password-file needs --mqtt";
            return false;
        }
        return true;
    }
    address = mqtt::brokerAddress(url, passwordFile, error);
    return address.has_value();
}

// A device given by its path gets a table of its own, with it as port 1:
// the serial port opens numbered ports only.
struct OwnTable {
    explicit OwnTable(const DeviceFolders& folders) : table(store, folders) {}
    MemoryPortStore store;
    PortTable table;
};

} // namespace

RecordEnvironment userRecordEnvironment() {
    RecordEnvironment environment;
    environment.settingsFile = settingsFilePath();
    environment.chargesFolder = defaultChargesFolder();
    environment.logbookFile = defaultLogbookFile();
    environment.traceFolder =
        std::filesystem::path(
            QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation).toStdString()) /
        "Brevant" / "record";
    return environment;
}

int runRecord(int argc, char** argv, const RecordEnvironment& environment) {
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName("brevant-record");
    QCoreApplication::setApplicationVersion(BREVANT_VERSION);
    const RecordOptions options = parseRecordOptions(QCoreApplication::arguments());
    if (options.help) {
        std::fputs(options.helpText.c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("brevant-record %s\n", BREVANT_VERSION);
        return 0;
    }
    if (!options.error.empty()) {
        return fail(options.error + " (--help lists the options)");
    }

    RegistryPortStore portStore(environment.settingsFile);
    PortTable ports(portStore, environment.deviceFolders);
    // As the window does at its start: a board plugged in since gets its
    // number, and keeps it.
    try {
        ports.numberPresentDevices();
    } catch (const BrevantError& e) {
        std::fprintf(stderr, "brevant-record: the devices found are not numbered: %s\n",
                     e.message().c_str());
    }
    // The port table is the settings file's: one that does not parse, or is
    // too large to be one, is a wrong setting, not a port to wait for.
    if (options.list) {
        std::string listing;
        try {
            listing = portListing(ports);
        } catch (const BrevantError& e) {
            return fail(e.message());
        }
        std::fputs(listing.c_str(), stdout);
        return 0;
    }
    if (!options.ports.empty()) {
        try {
            static_cast<void>(ports.entries());
        } catch (const BrevantError& e) {
            return fail(e.message());
        }
    }

    std::string error;
    const bool paramsGiven = !options.paramsFile.empty();
    const auto parameters = loadParameters(paramsGiven ? std::filesystem::path(options.paramsFile)
                                                       : environment.settingsFile,
                                           paramsGiven, error);
    if (!parameters) {
        return fail(error);
    }
    std::filesystem::path folder = options.logFolder;
    if (folder.empty()) {
        // Logging is what the recorder is for: the settings' switch, which
        // is the window's, leaves it on.
        const LogSettings settings = readLogSettings(environment.settingsFile);
        folder = settings.folder ? *settings.folder : environment.chargesFolder;
    }

    std::optional<mqtt::BrokerAddress> broker;
    if (!brokerAddress(options, environment.settingsFile, broker, error)) {
        return fail(error);
    }

    EventPrinter printer(options.quiet);
    const EventSink sink = [&printer](bool problem, const std::string& label,
                                      const std::string& text) {
        printer.print(problem, label, text);
    };

    std::unique_ptr<mqtt::LabLink> lab;
    if (broker) {
        lab = std::make_unique<mqtt::LabLink>(*broker, "brevant-record",
                                              [&printer](bool problem, const std::string& text) {
                                                  printer.print(problem, "-", text);
                                              });
    }

    // Before the session, whose ports write into it to their end.
    const std::filesystem::path logbookFile =
        !options.logbookFile.empty()       ? std::filesystem::path(options.logbookFile)
        : !environment.logbookFile.empty() ? environment.logbookFile
                                           : defaultLogbookFile();
    LogbookWriter logbook(logbookFile);
    const std::unique_ptr<Timer> logbookProblems = environment.time->timer([&] {
        for (const std::string& problem : logbook.takeProblems()) {
            printer.print(true, "-", errorText(problem));
        }
    });
    logbookProblems->start(RecordSession::kTickInterval);

    // The tables before the session: its ports read them to the end.
    std::list<OwnTable> ownTables;
    bool stopping = false;
    std::function<void()> stopAll;
    RecordSession session(*environment.time, *parameters, sink, [&](int status) {
        stopAll();
        QCoreApplication::exit(status);
    });
    auto addPort = [&](PortTable& table, int number, const std::string& label,
                       const std::optional<std::string>& cellId) {
        PortRecorderSetup setup;
        const std::optional<std::string> cell =
            cellId ? cellId : rememberedCell(environment.settingsFile, label);
        if (cell) {
            setup.cell = CellInfo{*cell, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
            if (const auto problem = cellProblem(*setup.cell)) {
                // A hand-edited setting: the charges are recorded without it.
                printer.print(
                    true, label,
                    errorText("the remembered cell " + *cell + " is left out: its " + *problem));
                setup.cell.reset();
            }
        }
        setup.logbook = &logbook;
        setup.label = label;
        setup.portNumber = number;
        setup.traceDirectory = environment.traceFolder / label;
        setup.log.folder = folder;
        setup.log.programVersion = BREVANT_VERSION;
        setup.feed = lab ? &lab->feed() : nullptr;
        session.addPort(table, std::move(setup));
    };
    for (std::size_t i = 0; i < options.ports.size(); ++i) {
        addPort(ports, options.ports[i], portLabel(options.ports[i]), options.portCells[i]);
    }
    for (std::size_t i = 0; i < options.devices.size(); ++i) {
        OwnTable& own = ownTables.emplace_back(environment.deviceFolders);
        own.table.pin(1, options.devices[i]);
        addPort(own.table, 1, portLabel(options.devices[i]), options.deviceCells[i]);
    }

    stopAll = [&] {
        if (stopping) {
            return;
        }
        stopping = true;
        session.stop();
        if (lab) {
            lab->finish(kBrokerPatience);
        }
    };
    // Before the first port opens: a stop from then on ends its charge.
    StopSignals stopSignals([&](int) {
        stopAll();
        QCoreApplication::exit(0);
    });
    session.start();

    // The logs of an earlier run that ended without its summaries.
    InterruptedLogSweep sweep(folder, [&printer](const InterruptedLogSweepResult& result) {
        for (const std::string& problem : result.problems) {
            printer.print(true, "-",
                          errorText("an interrupted charge log is left as it is: " + problem));
        }
    });

    const int status = QCoreApplication::exec();
    stopAll();
    return session.exitStatus(status);
}

} // namespace brevant::record
