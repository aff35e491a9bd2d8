// Listing instructions.
#pragma once

#include <cstdint>

#include "memory/value.h"

namespace tolvane {

// Prints the instruction at the offset of the code object's bytecode on the
// port and returns the offset of the next one.  env is the environment the
// code's own frame hangs from, for naming frame variables.
uint32_t disassemble_instruction(Value port, Value code, uint32_t offset, Value env);

}  // namespace tolvane
