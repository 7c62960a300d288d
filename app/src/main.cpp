/*
 * Passes the command line to runBrevant and returns its exit code.
 */
#include "app/brevant_program.h"

int main(int argc, char** argv) {
    return brevant::runBrevant(argc, argv);
}
