// brevant-record with the machine's folders under the root given, for tests
// that run it as a child process: devices are found in ROOT/dev and
// ROOT/sys, lock files go to ROOT/lock, traces to ROOT/trace and the logs,
// unless told otherwise, to ROOT/charges. The settings file is the user's,
// which the test points at a folder of its own (XDG_CONFIG_HOME). A
// file-size limit that a test sets fails the writes past it as a full disk
// does, rather than ending the program with SIGXFSZ.
//
//   record_in_child ROOT [brevant-record's arguments]

#include "record/record_program.h"
#include "store/registry_file.h"

#include <csignal>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: record_in_child ROOT [ARGUMENTS]\n", stderr);
        return 2;
    }
    std::signal(SIGXFSZ, SIG_IGN);
    const std::filesystem::path root = argv[1];
    brevant::record::RecordEnvironment environment;
    environment.settingsFile = brevant::settingsFilePath();
    environment.deviceFolders = brevant::DeviceFolders::under(root);
    environment.traceFolder = root / "trace";
    environment.chargesFolder = root / "charges";
    std::vector<char*> arguments{argv[0]};
    arguments.insert(arguments.end(), argv + 2, argv + argc);
    arguments.push_back(nullptr);
    int count = argc - 1;
    return brevant::record::runRecord(count, arguments.data(), environment);
}
