#include "builtins/control.h"
#include "core/arguments.h"
#include "vm/continuation.h"

namespace tolvane {

// (APPLY procedure list): the list's elements become the arguments, first on
// top, in place of APPLY's own two; the procedure returns through the frame
// below them, so APPLY in tail position is a tail call.  A dotted tail is
// ignored.
Transfer builtin_apply() {
    vm.val = arg_next();
    const Value list = arg_list();
    arg_last();
    // Counting stops where the stack would overflow, which also ends the
    // count of a circular list.
    const uint32_t room = static_cast<uint32_t>(vm.sp - vm.stack_limit);
    uint32_t n = 0;
    for (Value l = list; has_type(l, NodeType::Pair) && n <= room; l = cdr(l)) ++n;
    check_stack_room(n);
    vm.sp -= n;
    Value l = list;
    for (uint32_t i = 0; i < n; ++i, l = cdr(l)) vm.sp[i] = car(l);
    vm.argc = static_cast<int32_t>(n);
    return Transfer::Apply;
}

// (CALL/CC procedure): the continuation copies the stack as it is, so its
// top frame is the one the call of CALL/CC returns through.
Transfer builtin_call_cc() {
    vm.val = arg_next();
    arg_last();
    const Value k = copy_stack_to_continuation();
    push_value(k);
    vm.argc = 1;
    return Transfer::Apply;
}

}  // namespace tolvane
