// Applying procedures and returning through frames.
//
// The calling convention: vm.val holds the procedure, vm.argc arguments lie on
// the value stack with the first on top, and the return frame is below them
// (pushed by SAVE, or the caller's own for a tail call).  A return frame is
// three entries: the code offset to resume (a fixnum), the code object (or a
// CSubr, whose own entries lie below it) and the environment.
//
// Applying and returning run as one loop of transfers: a control or
// continuation built-in says what comes next instead of doing it, so a chain
// of built-in steps never deepens the host stack.
#pragma once

#include <cstdint>

#include "core/builtin_table.h"
#include "core/registers.h"
#include "memory/value.h"

namespace tolvane {

// Applies vm.val to the vm.argc arguments on the stack.  Returns when code is
// ready to run at vm.pc (a closure entered, or a return into code).
void apply_procedure();
// Pops the return frame on top of the stack and continues there with vm.val.
void do_return();

// True when code is a code object whose bytecode holds the offset.
__attribute__((always_inline)) inline bool is_runnable(Value code, uint32_t offset) {
    if (!has_type(code, NodeType::Code) || vector_size(code) <= 2) return false;
    const Value bytes = vector_ref(code, 0);
    return has_type(bytes, NodeType::String) && offset < vector_size(bytes);
}

#if TOLVANE_TESTING
// A built-in that broke the stack discipline: it left `moved` entries too
// many on the stack (negative: took too many), or, for 0, overwrote the
// entry under its arguments.  Stops the program.
[[noreturn]] void stack_balance_fault(const char* name, long moved);

// Where a built-in's vm.argc arguments end, taken before it runs, and the
// entry under them, which it must leave untouched.
struct StackBalance {
    Value* base = vm.sp + vm.argc;
    Value under = base < vm.stack_top ? *base : NIL;

    // What the built-in left must start at `top`; `exact` says whether it
    // must lie exactly at the base or may lie under it.
    void check(const char* name, const Value* top, bool exact) const {
        if (exact ? top != base : top > base) stack_balance_fault(name, base - top);
        if (base < vm.stack_top && *base != under) stack_balance_fault(name, 0);
    }
};
#endif

// Runs an ordinary built-in on the vm.argc arguments on top of the stack.
// It takes exactly those and leaves everything under them as it was; the
// testing build checks both on every return (a report unwinds past the
// check, leaving the stack as the failed step left it for the handler).
inline Value run_subr(const BuiltinEntry& entry) {
#if TOLVANE_TESTING
    const StackBalance balance;
    const Value result = entry.subr();
    balance.check(entry.name, vm.sp, true);
    return result;
#else
    return entry.subr();
#endif
}

// Makes code the running code object at the offset ("bad function type"
// when it cannot run there).
void enter_code(Value code, uint32_t offset);

// Runs a closure from the host and returns its value: a frame whose middle
// entry stands for the host is pushed below the call, and returning through
// it ends the run.  Errors unwind out of it as anywhere else.
Value call_from_host(Value closure);

}  // namespace tolvane
