// The interpreter loop.
#pragma once

#include <cstdint>

#include "host/console.h"
#include "memory/value.h"

namespace tolvane {

// Calls and backward branches until the next keyboard poll.
extern int32_t poll_countdown;
// Keyboard polls made so far, one every POLL_INTERVAL calls and backward
// branches.
extern uint64_t poll_rounds;

// The calls and backward branches made so far, a measure of the machine's
// work that costs nothing between polls.
inline uint64_t calls_and_branches() {
    return poll_rounds * POLL_INTERVAL + static_cast<uint64_t>(POLL_INTERVAL - poll_countdown);
}

// The reference engine, a switch of the testing build
// (TOLVANE_ENGINE=reference in the environment): every code object runs on
// the plain instructions alone, with no translated form, no frame pools and
// no frame cache, and every call and return goes the long way.  What the
// fast paths do is proven against it.
#if TOLVANE_TESTING
extern bool reference_engine;
#else
inline constexpr bool reference_engine = false;
#endif

// Runs a closure: its code and environment become vm.fun and vm.env.  Never
// returns; control leaves by a top-level restart or the end of the program.
[[noreturn]] void execute(Value closure);

// Runs the loop from the registers as they are, resuming after every error
// in its handler; `apply_handler` when a handler is to be applied first.
[[noreturn]] void run_interpreter(bool apply_handler = false);

}  // namespace tolvane
