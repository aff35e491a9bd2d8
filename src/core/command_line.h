// The command-line arguments that were not options, kept for GETARG.
#pragma once

#include <cstdint>

namespace tolvane {

// Entry 0 is the program name, entries 1 .. count-1 the arguments that were
// not options, in order (the argument array itself, compacted in place).
extern char** program_arguments;
extern int16_t program_argument_count;

}  // namespace tolvane
