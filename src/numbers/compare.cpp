// The comparison chains <, <=, =, >= and >: true when every adjacent pair of
// arguments is in the relation.  Integers are compared as 32-bit signed
// numbers; from the first flonum on, the rest of the chain is compared in
// doubles.  Once a pair fails, the arguments left are dropped unlooked at, so
// (< 2 1 'a) is false without an error.
#include "core/relation.h"
#include "numbers/accumulator.h"
#include "numbers/numbers.h"

namespace tolvane {

namespace {

// The doubles are compared directly rather than through their difference:
// the two agree for every finite pair, and only the direct comparison finds
// an infinity equal to itself.  The commonest call, two immediate integers,
// is answered before the chain is entered: both pass every check, so it can
// neither report nor drop anything the chain would not.
template <Relation R>
Value compare_chain() {
    if (vm.argc == 2 && is_immediate(stack_entry(0)) && is_immediate(stack_entry(1))) {
        const bool result = holds(R, immediate_value(stack_entry(0)), immediate_value(stack_entry(1)));
        vm.sp += 2;
        vm.argc = 0;
        return truth(result);
    }
    Accumulator acc(arg_number());
    bool result = true;
    while (result && arg_optional()) {
        const Value b = arg_number();
        if (acc.both_integers(b)) {
            const int32_t i = fixnum_value(b);
            result = holds(R, acc.integer, i);
            acc.integer = i;
        } else {
            const double x = to_double(b);
            result = holds(R, acc.real, x);
            acc.real = x;
        }
    }
    vm.sp += vm.argc;
    vm.argc = 0;
    return truth(result);
}

}  // namespace

Value builtin_less() { return compare_chain<Relation::Less>(); }
Value builtin_less_equal() { return compare_chain<Relation::LessOrEqual>(); }
Value builtin_equal_numbers() { return compare_chain<Relation::Equal>(); }
Value builtin_greater_equal() { return compare_chain<Relation::GreaterOrEqual>(); }
Value builtin_greater() { return compare_chain<Relation::Greater>(); }

}  // namespace tolvane
