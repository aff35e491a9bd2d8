// Continuations: copies of the whole value stack, top entry first.
#pragma once

#include "memory/value.h"

namespace tolvane {

// Pushes a return frame for the current code offset, then returns a new
// Continuation holding the whole stack; the frame stays on the stack.
Value capture_continuation();
// A Continuation holding the whole stack as it is (no frame pushed).
Value copy_stack_to_continuation();
// Makes the value stack hold exactly the continuation's entries.
void restore_continuation(Value continuation);

}  // namespace tolvane
