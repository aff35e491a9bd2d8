// The command-line arguments that were not options, kept for GETARG, and the
// script that -s runs.
#pragma once

#include <cstdint>

#include "memory/value.h"

namespace tolvane {

// Entry 0 is the program name, entries 1 .. count-1 the arguments that were
// not options, in order (the argument array itself, compacted in place).  In
// a script run entry 1 is the script's file and every argument after it
// follows, options or not.
extern char** program_arguments;
extern int16_t program_argument_count;

// The file a script run reads its forms from, or null when the run is the
// interactive one with its prompt.
extern const char* script_name;
// The port the script is read through while it runs (NIL before); a
// workspace restored by the script gets a new one for the same file, so that
// the script reads on in it.
extern Value script_port;

inline bool running_script() { return script_name != nullptr; }

}  // namespace tolvane
