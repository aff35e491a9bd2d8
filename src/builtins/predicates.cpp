/*
 * Answers type questions about a single value: each built-in passes one small test to
 * type_predicate as a template argument, and the tests read the value without changing it. The
 * empty list satisfies several of them at once: it is an atom, a list and a boolean.
 */
#include "builtins/predicates.h"

#include "core/standard_symbols.h"

namespace tolvane {

namespace {

bool is_atom(Value v) { return !has_type(v, NodeType::Pair); }
// Looks at the first pair only, so (1 . 2) passes and a circular list is answered at once.
bool is_list(Value v) { return is_nil(v) || has_type(v, NodeType::Pair); }
bool is_boolean(Value v) { return is_nil(v) || v == standard.true_symbol; }
bool is_default_object(Value v) { return v == standard.default_object; }

// What can be applied as a procedure: not a continuation built-in, which
// only a return frame may enter, nor a method or an object.
bool is_procedure(Value v) {
    // Settled first, so type_of is asked only about values other than the empty list.
    if (is_nil(v)) return false;
    switch (type_of(v)) {
    case NodeType::Closure:
    case NodeType::Continuation:
    case NodeType::Subr:
    case NodeType::ControlSubr:
        return true;
    default:
        return false;
    }
}

}  // namespace

Value builtin_null_p() { return type_predicate<is_nil>(); }
Value builtin_atom_p() { return type_predicate<is_atom>(); }
Value builtin_list_p() { return type_predicate<is_list>(); }
Value builtin_number_p() { return type_predicate<is_number>(); }
Value builtin_boolean_p() { return type_predicate<is_boolean>(); }
Value builtin_pair_p() { return type_predicate<is_of_type<NodeType::Pair>>(); }
Value builtin_symbol_p() { return type_predicate<is_of_type<NodeType::Symbol>>(); }
// Flonums alone pass: the fixnum 3 is not REAL?, just as 2.0 is not INTEGER?.
Value builtin_real_p() { return type_predicate<is_of_type<NodeType::Flonum>>(); }
Value builtin_integer_p() { return type_predicate<is_fixnum>(); }
Value builtin_char_p() { return type_predicate<is_of_type<NodeType::Character>>(); }
Value builtin_string_p() { return type_predicate<is_of_type<NodeType::String>>(); }
Value builtin_vector_p() { return type_predicate<is_of_type<NodeType::Vector>>(); }
Value builtin_procedure_p() { return type_predicate<is_procedure>(); }
Value builtin_object_p() { return type_predicate<is_of_type<NodeType::Object>>(); }
Value builtin_default_object_p() { return type_predicate<is_default_object>(); }

}  // namespace tolvane
