// The built-ins on strings: conversions to and from symbols and lists,
// selection, concatenation and the ten comparisons.  No procedure stores
// into an existing string.
#pragma once

#include "builtins/ordering.h"
#include "memory/value.h"

namespace tolvane {

Value builtin_symbol_to_string();
Value builtin_string_to_symbol();
Value builtin_string_to_list();
Value builtin_list_to_string();
Value builtin_string_length();
Value builtin_string_null_p();
Value builtin_string_append();
Value builtin_string_ref();
Value builtin_substring();

// The one worker of the ten comparisons STRING<? to STRING-CI>?.
Value compare_strings(Relation relation, bool fold);

}  // namespace tolvane
