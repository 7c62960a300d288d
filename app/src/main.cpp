#include "app/brevant_program.h"

int main(int argc, char** argv) { return brevant::Brevant(argc, argv); }
