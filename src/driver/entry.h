// Program entry: the command line, start-up in its fixed order, and the top
// level that every restart comes back to.
#pragma once

#include <cstdint>

#include "core/command_line.h"
#include "memory/value.h"

namespace tolvane {

// The banner: one line naming the product and its version, no line end.
extern const char* const BANNER;

// The usage line, with its line end.
extern const char* const USAGE_LINE;

// What the command line asks for: a run (interactive, or the script that
// -s names), the usage line for a mistake, the help or the version.
enum class CommandLineRequest : uint8_t { Run, Usage, Help, Version };

// Reads the options and keeps the arguments, and the script's name; nothing
// is printed.
CommandLineRequest parse_command_line(int argc, char** argv);

// The procedure a start-up symbol (*INITIALIZE*, *TOPLEVEL*) holds, or NIL
// when it has none; a value that is no closure ends the program with status 1.
Value start_procedure(Value symbol);

// The whole program; never returns.
[[noreturn]] void program_main(int argc, char** argv);

}  // namespace tolvane
