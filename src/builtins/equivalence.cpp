#include "builtins/equivalence.h"

#include "core/arguments.h"
#include "core/standard_symbols.h"
#include "memory/equivalence.h"

namespace tolvane {

namespace {

// The shape the three share: exactly two arguments of any type.
template <bool (*Relation)(Value, Value)>
Value compare_two() {
    const Value a = arg_next();
    const Value b = arg_next();
    arg_last();
    return truth(Relation(a, b));
}

}  // namespace

Value builtin_eq() { return compare_two<eq_values>(); }
Value builtin_eqv() { return compare_two<eqv_values>(); }
Value builtin_equal() { return compare_two<equal_values>(); }

}  // namespace tolvane
