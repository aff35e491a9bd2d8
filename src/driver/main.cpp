/*
 * Hands the process arguments to program_main, which does not return.
 */
#include "driver/entry.h"

int main(int argc, char** argv) { tolvane::program_main(argc, argv); }
