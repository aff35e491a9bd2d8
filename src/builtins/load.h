// LOAD and LOAD-NOISILY: evaluating every expression of a source file
// through the current global EVAL, one step per expression from the loop.
#pragma once

#include "core/builtin_table.h"

namespace tolvane {

Transfer builtin_load();
Transfer builtin_load_noisily();
// The continuation step after each expression: prints its value when
// loading noisily, then reads the next one.
Transfer builtin_load1();
// Reads the next expression from the open port in vm.val and asks for EVAL
// to be applied to it, as LOAD does after opening its file; a script run
// starts here.
Transfer load_step(Value print_flag);

}  // namespace tolvane
