#pragma once
// The command line of brevant-record:
//   brevant-record [--port N | --device PATH [--cell ID]]... [--log-dir DIR]
//                  [--params FILE] [--logbook FILE]
//                  [--mqtt URL [--mqtt-password-file FILE]] [--quiet]
//   brevant-record --list

#include <QStringList>
#include <optional>
#include <string>
#include <vector>

namespace brevant::record {

struct RecordOptions {
    std::vector<int> ports;           // numbers of the port table, as given
    std::vector<std::string> devices; // device paths, as given
    // The cell given after each port and device, in the same order; none:
    // the port's remembered cell.
    std::vector<std::optional<std::string>> portCells;
    std::vector<std::optional<std::string>> deviceCells;
    std::string logbookFile; // empty: the user's logbook
    std::string logFolder;   // empty: the log settings' folder, else the default
    std::string paramsFile;  // empty: the user's stored parameters
    std::string mqttUrl;     // empty: the settings' broker, if any
    std::string mqttPasswordFile;
    bool quiet = false;
    bool list = false;
    bool help = false;
    bool version = false;
    std::string helpText;
    std::string error; // empty when the command line is valid
};

// `arguments` with the program's name first, as QCoreApplication gives them.
RecordOptions parseRecordOptions(const QStringList& arguments);

} // namespace brevant::record
