// The three equivalence relations: identity, identity extended to numbers
// and characters, and structural equality.  The compiler shares literals by
// them, and the built-ins EQ?, EQV? and EQUAL? answer with them.
#pragma once

#include "memory/value.h"

namespace tolvane {

inline bool eq_values(Value a, Value b) { return a == b; }
bool eqv_values(Value a, Value b);
// Structure of any length or depth is compared without host recursion; a
// break key ends a comparison of two circular structures.
bool equal_values(Value a, Value b);
bool equal_vectors(Value a, Value b);

}  // namespace tolvane
