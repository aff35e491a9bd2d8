// GC, SAVE and RESTORE: the built-ins that collect, save and replace the
// workspace as a whole.
#pragma once

#include "memory/value.h"

namespace tolvane {

Value builtin_gc();
Value builtin_save();
Value builtin_restore();

}  // namespace tolvane
