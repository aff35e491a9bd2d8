// The printer's limits: PRINT-BREADTH (elements shown of each list or
// vector) and PRINT-DEPTH (levels of nesting shown).
#pragma once

#include "memory/value.h"

namespace tolvane {

Value builtin_print_breadth();
Value builtin_print_depth();

}  // namespace tolvane
