#pragma once
// brevant-record as a whole: the command line, the ports it records, their
// output, and the stop on SIGTERM or SIGINT.

#include "common/time_source.h"
#include "seriallink/port_table.h"

#include <filesystem>

namespace brevant::record {

// The machine's folders the recorder reads and writes; tests point them at
// folders of their own.
struct RecordEnvironment {
    std::filesystem::path settingsFile; // the port table, parameters, log settings
    DeviceFolders deviceFolders;
    // Each port's trace goes into a folder of its label below this one.
    std::filesystem::path traceFolder;
    // Where the logs go when neither --log-dir nor the log settings say.
    std::filesystem::path chargesFolder;
    // Where the charges are indexed without --logbook; empty: the user's.
    std::filesystem::path logbookFile;
    // The clocks and the timers: the tries of a port that cannot be opened,
    // the first minute's limit, each port's second.
    TimeSource* time = &eventLoopTime();
};

// The user's settings file and charges folder, the machine's devices, the
// traces in the user's cache folder.
RecordEnvironment userRecordEnvironment();

// Makes the QCoreApplication and runs until stopped. 0 after a stop by
// signal (and for --help, --version, --list); 1 when no port has opened
// within the first minute, or when every port has lost its device for
// good; 2 for a command line or settings that do not make a run; 3 when a
// charge's summary could not be written, whatever the run ended with.
int runRecord(int argc, char** argv, const RecordEnvironment& environment);

} // namespace brevant::record
