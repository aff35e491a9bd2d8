// The built-ins on a symbol's value cell and property list, and GENSYM.
#pragma once

#include <cstdint>

#include "memory/value.h"

namespace tolvane {

inline constexpr unsigned GENSYM_PREFIX_LENGTH = 100;

// GENSYM's prefix and counter live outside the heap: a workspace image does
// not carry them, and they keep their values across RESTORE.
extern char gensym_prefix[GENSYM_PREFIX_LENGTH + 1];
extern int16_t gensym_counter;

Value builtin_bound();
Value builtin_symbol_value();
Value builtin_set_symbol_value();
Value builtin_symbol_plist();
Value builtin_set_symbol_plist();
Value builtin_gensym();
Value builtin_get();
Value builtin_put();

}  // namespace tolvane
