// brevant-record: records charges from serial ports into charge logs,
// without a window.

#include "record/record_program.h"

int main(int argc, char** argv) {
    return brevant::record::runRecord(argc, argv, brevant::record::userRecordEnvironment());
}
