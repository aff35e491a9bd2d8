// The interpreter loop.
#pragma once

#include "memory/value.h"

namespace tolvane {

// Runs a closure: its code and environment become vm.fun and vm.env.  Never
// returns; control leaves by a top-level restart or the end of the program.
[[noreturn]] void execute(Value closure);

}  // namespace tolvane
