// The three equivalence relations: identity, identity extended to numbers
// and characters, and structural equality.
#pragma once

#include "memory/value.h"

namespace tolvane {

inline bool eq_values(Value a, Value b) { return a == b; }
bool eqv_values(Value a, Value b);
// Structure of any length or depth is compared without host recursion.
bool equal_values(Value a, Value b);
bool equal_vectors(Value a, Value b);

Value builtin_eq();
Value builtin_eqv();
Value builtin_equal();

}  // namespace tolvane
