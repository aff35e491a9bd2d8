// The registers of the virtual machine and its one stack of Values.
//
// The value stack is one block of entries that grows downward: `sp` is the
// top entry, `stack_top` is just above the highest entry (sp == stack_top when
// the stack is empty) and `stack_limit` is the lowest entry.  Every entry
// from sp up to stack_top is a root of the collector, which makes the stack
// the place where a value that must survive an allocation is kept.
#pragma once

#include <cstdint>

#include "memory/value.h"

namespace tolvane {

struct VirtualMachine {
    Value val;                         // accumulator; the procedure at a call
    Value env;                         // current environment
    Value fun;                         // running code object, NIL when none
    const uint8_t* pc = nullptr;       // next byte of fun's bytecode
    const uint8_t* pc_base = nullptr;  // first byte of fun's bytecode
    int32_t argc = 0;                  // arguments still to be taken by the callee
    uint16_t trace_flag = 0;           // 1 while every instruction is listed before it runs
    Value* sp = nullptr;
    Value* stack_limit = nullptr;
    Value* stack_top = nullptr;
};

extern VirtualMachine vm;

[[noreturn]] void value_stack_overflow();

// Aborts with "value stack overflow" unless n more entries fit.
inline void check_stack_room(uint32_t n) {
    if (static_cast<uint64_t>(vm.sp - vm.stack_limit) < n) value_stack_overflow();
}

inline void push_value(Value v) {
    check_stack_room(1);
    *--vm.sp = v;
}

// Pushes after the caller has checked room for it.
inline void push_unchecked(Value v) { *--vm.sp = v; }

inline Value pop_value() { return *vm.sp++; }

// The entry n places below the top (0 is the top), without popping.
inline Value stack_entry(uint32_t n) { return vm.sp[n]; }

// Number of entries on the stack.
inline uint32_t stack_depth() { return static_cast<uint32_t>(vm.stack_top - vm.sp); }

// The number of reports on their way out: every exception a report throws
// (a restart, the host's return, damage found in an image) derives from
// ReportUnwinding, which counts itself from the throw until the handler that
// caught it is done with it.  This is what StackRoot needs to know, and far
// cheaper to ask than std::uncaught_exceptions, which goes through the
// thread's exception globals on every call.
extern int reports_unwinding;

struct ReportUnwinding {
    ReportUnwinding() { ++reports_unwinding; }
    ReportUnwinding(const ReportUnwinding&) { ++reports_unwinding; }
    ReportUnwinding& operator=(const ReportUnwinding&) = default;
    ~ReportUnwinding() { --reports_unwinding; }
};

// Keeps a value alive on the value stack for the lifetime of a C++ scope:
// construction pushes it, `get` reads it back, leaving the scope pops it.
// Scopes nest as the stack does.  A report that unwinds through the scope
// leaves the stack alone: an error handler is to see the stack exactly as the
// failed computation left it, and a return to the top level empties it anyway.
class StackRoot {
public:
    explicit StackRoot(Value v) : unwinding_(reports_unwinding) {
        push_value(v);
        slot_ = vm.sp;
    }
    // Keeps v under the `above` entries on top (arguments still to be
    // fetched), which move one place up: they are fetched first, as if the
    // root were not there, and the root is on top once they are gone.
    StackRoot(Value v, uint32_t above) : unwinding_(reports_unwinding) {
        check_stack_room(1);
        --vm.sp;
        for (uint32_t i = 0; i < above; ++i) vm.sp[i] = vm.sp[i + 1];
        slot_ = vm.sp + above;
        *slot_ = v;
    }
    StackRoot(const StackRoot&) = delete;
    StackRoot& operator=(const StackRoot&) = delete;
    ~StackRoot() {
        if (reports_unwinding == unwinding_) vm.sp = slot_ + 1;
    }
    Value get() const { return *slot_; }
    void set(Value v) { *slot_ = v; }

private:
    Value* slot_ = nullptr;
    int unwinding_;
};

}  // namespace tolvane
