// PELMAR's program block.
#include "apps/support/pelmar_program.h"

int main(int argc, char** argv) { return kavrin::support::RunPelmar(argc, argv); }
