/*
 * Turns the command line into a RecordOptions without printing or exiting; the caller acts on the
 * help, version, list and error fields. The checks run in a fixed order and stop at the first
 * problem, so error holds one message and the fields read after it keep their defaults. Help and
 * version come before any error, and the listing comes before the demand for something to record.
 */
#include "record/record_options.h"

#include "common/command_line.h"
#include "store/port_store.h"

#include <QCommandLineParser>

namespace brevant::record {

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
    const QCommandLineOption quiet("quiet", "Print only problems.");
    const QCommandLineOption list("list", "List the port table and the devices found, and exit.");
    parser.addOptions({port, device, logDir, params, mqtt, mqttPassword, quiet, list});

    RecordOptions options;
    // Built before parsing, so the help text is there whatever the arguments are.
    options.helpText = usageText(parser, "brevant-record");
    // parse() only returns false on a bad command line, where process() would print and end the
    // program itself. The result is kept until help and version have been looked at.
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
    // An option that is absent gives an empty string, which the struct's fields take as "not
    // given"; one given twice gives its last value.
    options.logFolder = parser.value(logDir).toStdString();
    options.paramsFile = parser.value(params).toStdString();
    options.mqttUrl = parser.value(mqtt).toStdString();
    options.mqttPasswordFile = parser.value(mqttPassword).toStdString();
    if (!parser.positionalArguments().isEmpty()) {
        options.error = "unexpected argument " + parser.positionalArguments().front().toStdString();
        return options;
    }
    // Unlike the options above, --port and --device may be repeated: each value is kept in the
    // order given, duplicates included.
    for (const QString& value : parser.values(port)) {
        bool ok = false;
        const int number = value.toInt(&ok);
        // toInt clears ok for text that is not a whole number and for one too large for an int, so
        // "3a" is refused here as well as a number out of range. The message spells the range out,
        // so it must be changed along with the constants.
        if (!ok || number < kFirstPortNumber || number > kLastPortNumber) {
            options.error = "--port needs a number from 1 to 32, not " + value.toStdString();
            return options;
        }
        options.ports.push_back(number);
    }
    for (const QString& value : parser.values(device)) {
        // "--device=" parses without error but names nothing, so it is caught here. Whether the
        // path exists is not checked.
        if (value.isEmpty()) {
            options.error = "--device needs a device path";
            return options;
        }
        options.devices.push_back(value.toStdString());
    }
    // Must stand before the next check, as --list alone names no port. A bad --port beside it has
    // already been refused above.
    if (options.list) {
        return options;
    }
    // Port numbers and device paths may be mixed; one of either kind is enough.
    if (options.ports.empty() && options.devices.empty()) {
        options.error =
            "nothing to record: give --port N or --device PATH (--list shows the ports)";
    }
    return options;
}

} // namespace brevant::record
