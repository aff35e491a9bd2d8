// Listing instructions, one line each: DECOMPILE lists a whole procedure,
// the interpreter's trace each instruction just before it runs.
#pragma once

#include <cstdint>

#include "memory/value.h"

namespace tolvane {

// What stands in a listing for a variable or literal that cannot be named
// from what the listing was given.
inline constexpr const char UNNAMED_TEXT[] = "<UNNAMED>";

// Prints the instruction at the offset of the code object's bytecode on the
// port and returns its length in bytes (1, 2 or 3).  env is the environment
// the code's own frame hangs from, for naming frame variables of depth 1 and
// more.
uint32_t disassemble_instruction(Value port, Value code, uint32_t offset, Value env);

// Lists every instruction of a Closure's or a Method's code on the port.
void disassemble_procedure(Value port, Value procedure);

}  // namespace tolvane
