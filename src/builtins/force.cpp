#include "builtins/control.h"
#include "builtins/private_entries.h"
#include "core/arguments.h"
#include "core/standard_symbols.h"

namespace tolvane {

// A Promise holds the closure still to run in its car (the empty list once
// forced) and the value in its cdr.
Transfer builtin_force() {
    const Value p = arg_next();
    arg_last();
    if (has_type(p, NodeType::Promise) && !is_nil(car(p))) {
        check_stack_room(3);
        push_unchecked(p);
        push_unchecked(standard.force1);
        push_unchecked(vm.env);
        vm.val = car(p);
        vm.argc = 0;
        return Transfer::Apply;
    }
    vm.val = has_type(p, NodeType::Promise) ? cdr(p) : p;
    return Transfer::Return;
}

// Remembers the closure's result.  When the promise was forced again while
// its closure ran, the evaluation that ends last stores its value.
Transfer builtin_force1() {
    check_private_entries(BUILTIN_FORCE1);
    const Value p = pop_value();
    set_cdr(p, vm.val);
    set_car(p, NIL);
    return Transfer::Return;
}

}  // namespace tolvane
