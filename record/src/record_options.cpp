/*
 * Turns the command line into RecordOptions. Qt's parser checks the options and collects their
 * values, then a second walk over the raw arguments finds which port or device each cell belongs
 * to. The first problem found goes into `error` and ends the work, so the other fields count only
 * when `error` is empty. Help and version are answered before any error, and a listing needs no
 * port to record.
 */
#include "record/record_options.h"

#include "chargelog/charge_identity.h"
#include "common/command_line.h"
#include "store/port_store.h"

#include <QCommandLineParser>

namespace brevant::record {

namespace {

// The value of `--name VALUE` or `--name=VALUE` at `arguments[i]`; none for
// another argument. `i` moves past a separate value.
std::optional<QString> optionValue(const QStringList& arguments, qsizetype& i,
                                   const QString& name) {
    const QString flag = "--" + name;
    // For "--port 3", `i` ends on the "3", and the caller's loop then steps past it, so a value is
    // not read as an option itself. A flag that comes last, without a value, gives none.
    if (arguments[i] == flag) {
        return i + 1 < arguments.size() ? std::optional(arguments[++i]) : std::nullopt;
    }
    // The "=" is part of the match, so a longer name that merely starts the same is not taken. For
    // "--port=3" the flag has 6 characters and the value starts at index 7.
    if (arguments[i].startsWith(flag + "=")) {
        return arguments[i].mid(flag.size() + 1);
    }
    return std::nullopt;
}

// Binds each --cell to the --port or --device just before it: the parser
// keeps each option's values, not their order among the others. The values
// themselves were checked by the parser.
std::string bindCells(const QStringList& arguments, RecordOptions& options) {
    // Both lists get their full size before `last` points into them; growing them later would
    // leave that pointer dangling.
    options.portCells.assign(options.ports.size(), std::nullopt);
    options.deviceCells.assign(options.devices.size(), std::nullopt);
    // The cell slot of the latest --port or --device. For "--port 3 --cell A17 --device
    // /dev/ttyUSB0" it is first portCells[0], which gets A17, then deviceCells[0], which stays
    // empty.
    std::optional<std::string>* last = nullptr;
    std::size_t ports = 0;
    std::size_t devices = 0;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        // What follows "--" is positional for the parser too, so no option is looked for there.
        if (arguments[i] == "--") {
            break;
        }
        if (optionValue(arguments, i, "port")) {
            // The parser lists values in the order given, so the nth --port found here owns the
            // nth slot.
            last = &options.portCells[ports++];
        } else if (optionValue(arguments, i, "device")) {
            last = &options.deviceCells[devices++];
        } else if (const auto cell = optionValue(arguments, i, "cell")) {
            if (last == nullptr) {
                return "--cell " + cell->toStdString() +
                       " must follow the --port or --device it is for";
            }
            // The slot is already filled, as in "--port 3 --cell A17 --cell B2": neither cell is
            // preferred.
            if (*last) {
                return "two cells for one port: " + **last + " and " + cell->toStdString();
            }
            CellInfo info;
            info.id = cell->toStdString();
            if (const auto problem = cellProblem(info)) {
                return "--cell: the cell's " + *problem;
            }
            *last = info.id;
        }
    }
    return {};
}

} // namespace

RecordOptions parseRecordOptions(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Records the charges of battery-charger boards into charge logs, one log per charge,\n"
        "from one or more serial ports at once, without a window. SIGTERM or Ctrl-C ends\n"
        "every running charge (\"program exit\") and writes its summary.");
    parser.addOptions(helpAndVersionOptions());
    const QCommandLineOption port("port", "Record the port numbered N in the port table (1-32).",
                                  "N");
    const QCommandLineOption device("device", "Record the serial device PATH.", "PATH");
    const QCommandLineOption logDir(
        "log-dir", "Write the charge logs into DIR (else the folder of the log settings).", "DIR");
    const QCommandLineOption params(
        "params", "Charge parameters from the settings file FILE (else the stored ones).", "FILE");
    const QCommandLineOption mqtt(
        "mqtt",
        "Publish each port's status and each charge's summary to the MQTT broker at URL, "
        "mqtt://[USER@]HOST[:PORT] or mqtts://[USER@]HOST[:PORT] (TLS, checked against the "
        "system's certificate authorities). Else the broker of the settings, if any.",
        "URL");
    const QCommandLineOption mqttPassword(
        "mqtt-password-file", "The broker's password for USER: the first line of FILE.", "FILE");
    const QCommandLineOption cell(
        "cell",
        "The cell on the charger of the --port or --device just before: its id (e.g. A17). "
        "Else the port's remembered cell, if any.",
        "ID");
    const QCommandLineOption logbook(
        "logbook", "Index the charges in the logbook FILE (else the user's logbook).", "FILE");
    const QCommandLineOption quiet("quiet", "Print only problems.");
    const QCommandLineOption list("list", "List the port table and the devices found, and exit.");
    parser.addOptions(
        {port, device, cell, logDir, params, logbook, mqtt, mqttPassword, quiet, list});

    RecordOptions options;
    options.helpText = usageText(parser, "brevant-record");
    // parse() only reports, where process() would print and exit by itself; the caller decides on
    // the output and the exit status.
    const bool parsed = parser.parse(arguments);
    // As any program does: --help and --version answer whatever else stands
    // beside them.
    options.help = parser.isSet("help");
    options.version = parser.isSet("version");
    if (options.help || options.version) {
        return options;
    }
    if (!parsed) {
        options.error = parser.errorText().toStdString();
        return options;
    }
    options.quiet = parser.isSet(quiet);
    options.list = parser.isSet(list);
    // value() gives an empty string for an option that was not given, which these fields define as
    // "use the default". Of an option given twice it gives the last.
    options.logFolder = parser.value(logDir).toStdString();
    options.paramsFile = parser.value(params).toStdString();
    options.mqttUrl = parser.value(mqtt).toStdString();
    options.mqttPasswordFile = parser.value(mqttPassword).toStdString();
    options.logbookFile = parser.value(logbook).toStdString();
    if (!parser.positionalArguments().isEmpty()) {
        options.error = "unexpected argument " + parser.positionalArguments().front().toStdString();
        return options;
    }
    for (const QString& value : parser.values(port)) {
        bool ok = false;
        const int number = value.toInt(&ok);
        // toInt() refuses an empty value or trailing letters, such as "3x". The message and the
        // help of --port spell the range out, so they have to change along with the constants.
        if (!ok || number < kFirstPortNumber || number > kLastPortNumber) {
            options.error = "--port needs a number from 1 to 32, not " + value.toStdString();
            return options;
        }
        options.ports.push_back(number);
    }
    for (const QString& value : parser.values(device)) {
        // "--device=" reaches this point with an empty value, which the parser accepts.
        if (value.isEmpty()) {
            options.error = "--device needs a device path";
            return options;
        }
        options.devices.push_back(value.toStdString());
    }
    // Leaves before the cells are bound and before the check for something to record, so "--list"
    // works alone. A wrong port number has already been refused by now.
    if (options.list) {
        return options;
    }
    // Needs the complete lists of ports and devices, whose sizes set the number of cell slots.
    options.error = bindCells(arguments, options);
    if (!options.error.empty()) {
        return options;
    }
    if (options.ports.empty() && options.devices.empty()) {
        options.error =
            "nothing to record: give --port N or --device PATH (--list shows the ports)";
    }
    return options;
}

} // namespace brevant::record
