// The built-ins that reach the evaluator and the top level: COMPILE, RESET,
// ERROR, GETARG and EXIT.
#pragma once

#include "memory/value.h"

namespace tolvane {

Value builtin_compile();
Value builtin_reset();
Value builtin_error();
Value builtin_getarg();
Value builtin_exit();

}  // namespace tolvane
