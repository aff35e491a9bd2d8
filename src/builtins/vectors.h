// The built-ins on vectors, and on arrays built as vectors of vectors.
#pragma once

#include "memory/value.h"

namespace tolvane {

// VECTOR-LENGTH, VECTOR-REF and VECTOR-SET! also serve their % names: what
// those may be given is a vector, as for their namesakes, so that no Scheme
// program reads or writes the slots of a code object, a symbol or a
// continuation.
Value builtin_vector();
Value builtin_make_vector();
Value builtin_vector_length();
Value builtin_vector_ref();
Value builtin_vector_set();
Value builtin_make_array();
Value builtin_array_ref();
Value builtin_array_set();
Value builtin_vector_to_list();
Value builtin_list_to_vector();

}  // namespace tolvane
