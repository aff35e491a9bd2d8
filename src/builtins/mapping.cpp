#include "builtins/control.h"
#include "builtins/private_entries.h"
#include "core/arguments.h"
#include "core/standard_symbols.h"
#include "memory/constructors.h"

namespace tolvane {

// MAP and FOR-EACH keep their own n arguments (the procedure on top, then the
// lists) on the stack for the whole iteration and replace each list by its
// cdr after every step.  Over them lies a private frame: for MAP the result's
// head (once there is one), its last Pair and n; for FOR-EACH n alone; then
// the continuation built-in and the environment.  A continuation captured in
// the mapped procedure copies all of it, so calling it later resumes the
// iteration where it was.

namespace {

// Pushes the cars of the lists above the frame just pushed (the last list's
// first, so the first list's car ends on top) and steps every list.  False
// when a list is exhausted; the stack then still holds what was pushed.
//
// Here and in map_step the stack is pushed through a local pointer stored
// back once: through vm.sp itself, every push would load and store it again.
bool push_next_arguments(Value* arguments, uint32_t n) {
    check_stack_room(n - 1);
    Value* sp = vm.sp;
    for (uint32_t i = n - 1; i > 0; --i) {
        const Value list = arguments[i];
        if (!has_type(list, NodeType::Pair)) {
            vm.sp = sp;
            return false;
        }
        *--sp = car(list);
        arguments[i] = cdr(list);
    }
    vm.sp = sp;
    return true;
}

// One step of either iteration, the private frame pushed: applies the
// procedure to the next cars, or ends the iteration with the result.
Transfer iteration_step(Value* arguments, uint32_t n, Value result) {
    if (push_next_arguments(arguments, n)) {
        vm.val = arguments[0];
        vm.argc = static_cast<int32_t>(n - 1);
        return Transfer::Apply;
    }
    vm.sp = arguments + n;
    vm.val = result;
    return Transfer::Return;
}

Transfer map_step(uint32_t n, Value head, Value tail) {
    Value* const arguments = vm.sp;
    Value* sp = arguments;
    if (is_nil(head)) {
        check_stack_room(4);
    } else {
        check_stack_room(5);
        *--sp = head;
    }
    *--sp = tail;
    *--sp = immediate_fixnum(static_cast<int32_t>(n));
    *--sp = standard.map1;
    *--sp = vm.env;
    vm.sp = sp;
    return iteration_step(arguments, n, head);
}

Transfer for_each_step(uint32_t n) {
    Value* const arguments = vm.sp;
    check_stack_room(3);
    push_unchecked(immediate_fixnum(static_cast<int32_t>(n)));
    push_unchecked(standard.for_each1);
    push_unchecked(vm.env);
    return iteration_step(arguments, n, NIL);
}

// The argument count of a call of MAP or FOR-EACH: a procedure and at least
// one list.
uint32_t iteration_arguments() {
    if (vm.argc < 2) too_few_arguments();
    const uint32_t n = static_cast<uint32_t>(vm.argc);
    vm.argc = 0;
    return n;
}

// The count saved in a private frame, once the frame is known to be one
// that MAP or FOR-EACH made.
uint32_t saved_count(uint32_t step) {
    check_private_entries(step);
    return static_cast<uint32_t>(immediate_value(pop_value()));
}

}  // namespace

Transfer builtin_map() { return map_step(iteration_arguments(), NIL, NIL); }

// Appends the mapped procedure's result (in vm.val) to the result list.  The
// new Pair is made while the tail and the head are still on the stack: after
// a continuation has resumed the iteration, the tail need no longer be
// reachable from the head.
Transfer builtin_map1() {
    const uint32_t n = saved_count(BUILTIN_MAP1);
    const Value pair = cons(vm.val, NIL);
    const Value tail = pop_value();
    Value head = pair;
    if (!is_nil(tail)) {
        set_cdr(tail, pair);
        head = pop_value();
    }
    return map_step(n, head, pair);
}

Transfer builtin_for_each() { return for_each_step(iteration_arguments()); }

Transfer builtin_for_each1() { return for_each_step(saved_count(BUILTIN_FOR_EACH1)); }

}  // namespace tolvane
