// DECOMPILE: the instruction listing of a procedure.
#pragma once

#include "memory/value.h"

namespace tolvane {

Value builtin_decompile();

}  // namespace tolvane
