// EQ?, EQV? and EQUAL?.
#pragma once

#include "memory/value.h"

namespace tolvane {

Value builtin_eq();
Value builtin_eqv();
Value builtin_equal();

}  // namespace tolvane
