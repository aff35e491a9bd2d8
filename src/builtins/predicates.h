// The one-argument type predicates.
#pragma once

#include "core/arguments.h"
#include "memory/value.h"

namespace tolvane {

// The shape every type predicate has: exactly one argument of any type,
// answered with #T or the empty list.
template <bool (*Test)(Value)>
Value type_predicate() {
    const Value v = arg_next();
    arg_last();
    return truth(Test(v));
}

template <NodeType T>
bool is_of_type(Value v) {
    return has_type(v, T);
}

Value builtin_null_p();
Value builtin_atom_p();
Value builtin_list_p();
Value builtin_number_p();
Value builtin_boolean_p();
Value builtin_pair_p();
Value builtin_symbol_p();
// REAL? and COMPLEX?: a flonum.  INTEGER? and RATIONAL?: a fixnum.
Value builtin_real_p();
Value builtin_integer_p();
Value builtin_char_p();
Value builtin_string_p();
Value builtin_vector_p();
Value builtin_procedure_p();
Value builtin_object_p();
Value builtin_default_object_p();

}  // namespace tolvane
