// The interpreter loop.
#pragma once

#include <cstdint>

#include "host/console.h"
#include "memory/value.h"

namespace tolvane {

// Instructions until the next keyboard poll (and, while tracing, until the
// next instruction is listed).
extern int32_t poll_countdown;
inline constexpr int32_t POLL_INTERVAL = 1000;

// Counts one step of work done outside the loop (a chain of built-ins, a
// long comparison) and polls the keyboard every POLL_INTERVAL steps, so that
// a break key ends even a computation that never runs an instruction.
inline void count_unlooped_step(int32_t& steps_to_poll) {
    if (--steps_to_poll <= 0) {
        steps_to_poll = POLL_INTERVAL;
        console_poll();
    }
}

// Runs a closure: its code and environment become vm.fun and vm.env.  Never
// returns; control leaves by a top-level restart or the end of the program.
[[noreturn]] void execute(Value closure);

// Runs the loop from the registers as they are, resuming after every error
// whose handler has been applied.
[[noreturn]] void run_interpreter();

}  // namespace tolvane
