#pragma once
// The command line of brevant-record:
//   brevant-record [--port N | --device PATH]... [--log-dir DIR] [--params FILE]
//                  [--mqtt URL [--mqtt-password-file FILE]] [--quiet]
//   brevant-record --list

#include <QStringList>
#include <string>
#include <vector>

namespace brevant::record {

struct RecordOptions {
    std::vector<int> ports;           // numbers of the port table, as given
    std::vector<std::string> devices; // device paths, as given
    std::string logFolder;            // empty: the log settings' folder, else the default
    std::string paramsFile;           // empty: the user's stored parameters
    std::string mqttUrl;              // empty: the settings' broker, if any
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
