#include "vm/apply.h"

#include <cstdio>
#include <cstdlib>

#include "compiler/opcodes.h"
#include "core/errors.h"
#include "core/registers.h"
#include "memory/constructors.h"
#include "memory/frame_cache.h"
#include "objects/message.h"
#include "vm/continuation.h"
#include "vm/interpreter.h"
#include "vm/translation.h"

namespace tolvane {

namespace {

// The function reference of the frame entry that stands for the host.
constexpr uint32_t HOST_RETURN_FUNCTION = 0xFFFFFFFFu;
struct HostReturn : ReportUnwinding {};

const BuiltinEntry* builtin_entry(Value node) { return builtin_entry_for(subr_function(node)); }

// A control or continuation built-in's request, or "bad function type" for a
// node that names no such function.
Transfer run_control(Value node, const char* message) {
    const BuiltinEntry* entry = builtin_entry(node);
    if (entry == nullptr || entry->control == nullptr) report_error_value(message, node);
    return entry->control();
}

// A control built-in applied to the vm.argc arguments on top of the stack.
// It leaves a frame or a new call, so its stack is not the one it found, but
// it only ever takes its own arguments: what it leaves (the arguments of the
// call it asks for, or the frame it returns through) lies at or under where
// its arguments ended, and the entry under them is untouched.  The testing
// build checks that.  A continuation built-in is not checked: the private
// entries it pops lie under the frame it came through, and only it knows
// how many there are.
Transfer run_control_subr(Value node) {
#if TOLVANE_TESTING
    const StackBalance balance;
    const Transfer next = run_control(node, "bad function type");
    balance.check(builtin_entry(node)->name, next == Transfer::Apply ? vm.sp + vm.argc : vm.sp, false);
    return next;
#else
    return run_control(node, "bad function type");
#endif
}

// What applying vm.val does, by its type.  Returns nothing when code is
// ready to run.
bool apply_step(Transfer& next) {
    const Value p = vm.val;
    if (is_nil(p)) report_error_value("bad function type", p);
    switch (type_of(p)) {
    case NodeType::Closure: {
        const Value leaving = vm.env;
        vm.env = cdr(p);
        release_frame(leaving, vm.sp + vm.argc);
        enter_code(car(p), 0);
        return false;
    }
    case NodeType::Subr: {
        const BuiltinEntry* entry = builtin_entry(p);
        if (entry == nullptr || entry->subr == nullptr) report_error_value("bad function type", p);
        vm.val = run_subr(*entry);
        next = Transfer::Return;
        return true;
    }
    case NodeType::ControlSubr:
        next = run_control_subr(p);
        return true;
    case NodeType::Continuation: {
        if (vm.argc <= 0) report_error("too few arguments");
        const Value v = pop_value();
        if (--vm.argc != 0) report_error("too many arguments");
        restore_continuation(p);
        vm.val = v;
        next = Transfer::Return;
        return true;
    }
    case NodeType::Object: {
        if (vm.argc <= 0) report_error("too few arguments");
        const Value selector = stack_entry(0);
        if (!has_type(selector, NodeType::Symbol)) report_error_value("incorrect type", selector);
        pop_value();
        --vm.argc;
        next = send_message(p, selector);
        return true;
    }
    case NodeType::Method: {
        // The receiver stays on the stack as the first argument.
        if (vm.argc <= 0 || !has_type(car(p), NodeType::Code)) report_error_value("bad function type", p);
        const Value leaving = vm.env;
        vm.env = cons(stack_entry(0), cdr(vm.val));
        release_frame(leaving, vm.sp + vm.argc);
        enter_code(car(vm.val), 0);
        return false;
    }
    default:
        report_error_value("bad function type", p);
    }
}

// What returning through the frame on top does.
bool return_step(Transfer& next) {
    if (stack_depth() < 2) report_error_value("bad continuation", NIL);
    const Value leaving = vm.env;
    const Value* const frame = vm.sp;
    vm.env = pop_value();
    release_frame(leaving, frame);
    const Value x = pop_value();
    if (has_type(x, NodeType::Code)) {
        const Value offset = stack_depth() > 0 ? pop_value() : NIL;
        if (!is_immediate(offset)) report_error_value("bad continuation", x);
        // Code is resumed only where it takes no more than the stack holds.
        const uint32_t at = static_cast<uint32_t>(immediate_value(offset));
        if (is_runnable(x, at) && stack_depth() < resume_depth(x, at)) report_error_value("bad continuation", x);
        enter_code(x, at);
        return false;
    }
    if (has_type(x, NodeType::CSubr)) {
        if (subr_function(x) == HOST_RETURN_FUNCTION) throw HostReturn{};
        next = run_control(x, "bad continuation");
        return true;
    }
    report_error_value("bad continuation", x);
}

// Steps until the next keyboard poll.  A chain of built-in steps never
// reaches the interpreter loop's polls: FOR-EACH of a built-in over a
// circular list would otherwise run for ever, deaf to the break keys.
int32_t transfer_poll_countdown = POLL_INTERVAL;

void run_transfers(Transfer next) {
    for (bool more = true; more;) {
        count_unlooped_step(transfer_poll_countdown);
        more = next == Transfer::Apply ? apply_step(next) : return_step(next);
    }
}

}  // namespace

#if TOLVANE_TESTING
void stack_balance_fault(const char* name, long moved) {
    if (moved == 0) {
        std::fprintf(stderr, "stack balance fault: %s overwrote the entry under its arguments\n", name);
    } else {
        std::fprintf(stderr, "stack balance fault: %s %s %ld entries too many\n", name,
                     moved > 0 ? "left" : "took", moved > 0 ? moved : -moved);
    }
    std::abort();
}
#endif

void enter_code(Value code, uint32_t offset) {
    if (!is_runnable(code, offset)) report_error_value("bad function type", code);
    vm.fun = code;
    vm.pc_base = string_bytes(vector_ref(code, CODE_BYTECODE));
    vm.pc = vm.pc_base + offset;
}

void apply_procedure() { run_transfers(Transfer::Apply); }

void do_return() { run_transfers(Transfer::Return); }

Value call_from_host(Value closure) {
    Value* const base = vm.sp;
    vm.val = closure;  // a root while the frame's node is made
    check_stack_room(3);
    push_unchecked(immediate_fixnum(0));
    const Value host = make_subr(NodeType::CSubr, HOST_RETURN_FUNCTION, 0);
    push_unchecked(host);
    push_unchecked(vm.env);
    vm.argc = 0;
    try {
        apply_procedure();
        run_interpreter();
    } catch (const HostReturn&) {
        vm.sp = base;
        return vm.val;
    }
}

}  // namespace tolvane
