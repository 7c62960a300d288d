// brevant-log: the logbook from the command line: its charges, cells and
// trends, a reindex from the sidecars, and a charge's cell and note.

#include "log_program.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    // The output of a long listing goes through the stream's own buffer.
    std::ios::sync_with_stdio(false);
    return brevant::logtool::runLog(std::vector<std::string>(argv + 1, argv + argc),
                                    brevant::logtool::userLogEnvironment());
}
