// The interpreter loop.
#pragma once

#include <cstdint>

#include "host/console.h"
#include "memory/value.h"

namespace tolvane {

// Calls and backward branches until the next keyboard poll.
extern int32_t poll_countdown;

// Runs a closure: its code and environment become vm.fun and vm.env.  Never
// returns; control leaves by a top-level restart or the end of the program.
[[noreturn]] void execute(Value closure);

// Runs the loop from the registers as they are, resuming after every error
// whose handler has been applied.
[[noreturn]] void run_interpreter();

}  // namespace tolvane
