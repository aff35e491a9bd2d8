// The interpreter loop: jump through the running code's translated form
// (vm/translation.h) at the offset of the code position, act on the
// registers.  The translated form leads each offset to the instruction of
// the byte there, or to a variant that skips the checks the code alone
// settles or that runs a frequent sequence of instructions in one go.  Every
// instruction ends with NEXT, a jump of its own to the instruction after it:
// each jump then learns the instructions that follow its own, which one jump
// shared by all of them would predict worse.
// The code position is a position in the real bytecode at all times; it
// lives in a local between instructions and is written back to vm.pc before
// anything that may allocate, call or report (a collection moves the
// bytecode, and preserve_pc_across keeps vm.pc right), then read back.
//
// The keyboard is polled every POLL_INTERVAL calls and backward branches:
// every loop of the machine passes one of them, and the instructions in
// between pay nothing for the poll.  While tracing, the loop jumps through a
// table that leads every offset to the listing, which then runs the plain
// instruction of the byte, so the instructions themselves never look at the
// trace flag.  The reference engine of the testing build jumps through such
// a table too, to the plain instructions without their fast paths.
//
// What the loop knows of frames beyond the plain walk (the known frame,
// outer frames, the pools) follows the contract of memory/frame_cache.h.
//
// Operands that depend on the running environment are checked as they are
// used: a variable's frame links must be frames, its slot must lie inside
// the frame, and every node followed must have the type the instruction
// needs.  Such checks are compares on paths that well-formed code never
// takes; a failure is the error "bad operand" with the instruction's offset.
#include "vm/interpreter.h"

#include <cstdlib>
#include <cstring>

#include "compiler/disassembler.h"
#include "compiler/opcodes.h"
#include "core/builtin_table.h"
#include "core/errors.h"
#include "core/registers.h"
#include "core/standard_symbols.h"
#include "host/character_stream.h"
#include "host/console.h"
#include "memory/constructors.h"
#include "memory/frame_cache.h"
#include "memory/memory.h"
#include "numbers/two_numbers.h"
#include "vm/answers.h"
#include "vm/apply.h"
#include "vm/continuation.h"
#include "vm/engine_counts.h"
#include "vm/native.h"
#include "vm/translation.h"

namespace tolvane {

int32_t poll_countdown = POLL_INTERVAL;
uint64_t poll_rounds = 0;

#if TOLVANE_TESTING
namespace {
bool reference_engine_from_environment() {
    const char* engine = std::getenv("TOLVANE_ENGINE");
    return engine != nullptr && std::strcmp(engine, "reference") == 0;
}
}  // namespace
bool reference_engine = reference_engine_from_environment();
#endif

namespace {

// Whether the loop jumps through a plain table (tracing, or the reference
// engine) rather than the running code's translated form.
bool plain_selected = false;

// Polls still due while tracing makes every instruction stop by.
int32_t trace_poll_countdown = POLL_INTERVAL;

uint32_t code_offset() { return static_cast<uint32_t>(vm.pc - vm.pc_base); }

// An operand that does not fit the running code or environment.  vm.pc is
// just past the opcode.
[[noreturn]] __attribute__((noinline, cold)) void bad_operand() {
    report_error_value("bad operand", immediate_fixnum(static_cast<int32_t>(code_offset() - 1)));
}

// The innermost frame's slot, for the argument instructions; nullptr as
// for variable_slot.
__attribute__((always_inline)) inline Value* own_slot(Value env, uint32_t slot) {
    const Value e = env;
    if (!has_type(e, NodeType::Environment)) return nullptr;
    const Value frame = car(e);
    if (!has_type(frame, NodeType::Vector) || slot >= vector_size(frame)) return nullptr;
    return vector_slots(frame) + slot;
}

// The variable of that name in an environment, searched frame by frame
// through the names in slot 0; nullptr when no frame binds it.
Value* find_by_name(Value env, Value name) {
    // Environments a program has tied into a loop still end the search.
    for (uint32_t links = 0; is_environment_link(env) && links < 65536; ++links, env = cdr(env)) {
        const Value frame = car(env);
        if (!is_frame(frame) || vector_size(frame) == 0) continue;
        const uint16_t size = vector_size(frame);
        uint16_t position = 1;
        for (Value names = vector_ref(frame, 0); has_type(names, NodeType::Pair) && position < size;
             names = cdr(names), ++position) {
            if (car(names) == name) return vector_slots(frame) + position;
        }
    }
    return nullptr;
}

// The generic procedure behind an inline instruction (generic_builtin),
// called directly with the first argument on top of the second.
Value call_generic(uint16_t index, Value first, Value second) {
    check_stack_room(2);
    push_unchecked(second);
    push_unchecked(first);
    vm.argc = 2;
    return run_subr(builtin_table[index]);
}

// Two numbers of which at least one is a flonum, as doubles: the generic
// procedures' floating mode, done here without the call.
inline bool floating_operands(Value a, Value x, double& l, double& r) {
    const bool a_flonum = has_type(a, NodeType::Flonum);
    const bool x_flonum = has_type(x, NodeType::Flonum);
    if (!(a_flonum || x_flonum) || !(a_flonum || is_fixnum(a)) || !(x_flonum || is_fixnum(x))) return false;
    l = a_flonum ? flonum_value(a) : static_cast<double>(fixnum_value(a));
    r = x_flonum ? flonum_value(x) : static_cast<double>(fixnum_value(x));
    return true;
}

// Lists the instruction about to run; the keyboard is still polled every
// POLL_INTERVAL instructions while tracing.
__attribute__((noinline)) void trace_instruction() {
    const Value port = default_port(standard.standard_output);
    disassemble_instruction(port, vm.fun, code_offset(), is_node(vm.env) ? cdr(vm.env) : NIL);
    if (--trace_poll_countdown > 0) return;
    trace_poll_countdown = POLL_INTERVAL;
    console_poll();
}

// The unbound-variable protocol: the handler is applied to the symbol and a
// continuation that resumes at the GREF, which then reads the value again.
void call_unbound_handler(Value symbol) {
    const Value handler = standard_value(standard.unbound_handler);
    if (is_nil(handler)) report_error_value("unbound variable", symbol);
    console_poll();
    vm.pc -= 2;
    const Value k = capture_continuation();
    check_stack_room(2);
    push_unchecked(k);
    push_unchecked(vector_ref(vm.fun, vm.pc[1]));
    vm.argc = 2;
    vm.val = standard_value(standard.unbound_handler);
    apply_procedure();
}

[[noreturn]] void loop() {
    // The code position, the top of the stack, the accumulator, the
    // environment and the poll countdown live in locals; SYNC writes them
    // back to the registers before anything that may look at them (a call,
    // a collection, a report), SYNC_PC all but the accumulator and the
    // countdown, RELOAD reads them again after anything that may have
    // changed them, RELOAD_PC all but those two after an allocation.
    // CHOOSE_TABLE fills the table for tracing or not, wherever a built-in
    // may have changed the flag.
    const uint8_t* pc;
    Value* sp;
    Value val;
    Value env;  // vm.env
    int32_t countdown;
    const uint8_t* base;  // vm.pc_base
    uint32_t code_length;
    // What each offset of the running code leads to: its translated form,
    // or (plain_selected) the same table for every code object: the listing
    // at every offset while tracing, the reference engine's instructions on
    // it.  Which of the two is kept in memory, where it is read only as code
    // is entered and after a built-in, and so is the count of literals,
    // which only the plain instructions check: the loop's registers are
    // better spent on what every instruction uses.
    const void* const* handlers;
#if TOLVANE_TESTING
#define PLAIN_HANDLERS (vm.trace_flag != 0 ? trace_table : reference_table)
#else
#define PLAIN_HANDLERS trace_table
#endif
    // The known frame (memory/frame_cache.h): the one the last fused
    // prologue made, or the innermost frame the last variable read found
    // the long way.  Dropped wherever anything may have allocated, with a
    // new generation for what is known of outer frames.  The running code's
    // literals are found again there too, their block being one that may
    // move.
    KnownFrame known;
    const Value* literals;  // vector_slots(vm.fun)
#define FORGET_KNOWN() (forget_known(known), literals = vector_slots(vm.fun))
#define SELECT()                                                                             \
    do {                                                                                     \
        plain_selected = vm.trace_flag != 0 || reference_engine;                             \
        handlers = plain_selected ? PLAIN_HANDLERS : translation_of(vm.fun, targets);        \
    } while (0)
#define RELOAD()                                                              \
    do {                                                                      \
        pc = vm.pc;                                                           \
        env = vm.env;                                                         \
        base = vm.pc_base;                                                    \
        sp = vm.sp;                                                           \
        val = vm.val;                                                         \
        countdown = poll_countdown;                                           \
        FORGET_KNOWN();                                                       \
        code_length = vector_size(vector_ref(vm.fun, CODE_BYTECODE));         \
        SELECT();                                                             \
    } while (0)
#define RELOAD_PC() (pc = vm.pc, base = vm.pc_base, sp = vm.sp, env = vm.env, FORGET_KNOWN())
    // Starts running vm.fun, known to be runnable there, at the offset.
#define ENTER(offset) ENTER_TRANSLATED(offset, translation_of(vm.fun, targets))
#define ENTER_TRANSLATED(offset, translated)                                  \
    do {                                                                      \
        const Value bytes = vector_ref(vm.fun, CODE_BYTECODE);                \
        vm.pc_base = base = string_bytes(bytes);                              \
        pc = base + (offset);                                                 \
        code_length = vector_size(bytes);                                     \
        literals = vector_slots(vm.fun);                                      \
        handlers = plain_selected ? PLAIN_HANDLERS : (translated);            \
    } while (0)
    // On to the instruction at pc.
#define NEXT goto* handlers[pc++ - base]
#define SYNC() (vm.pc = pc, vm.sp = sp, vm.env = env, vm.val = val, poll_countdown = countdown)
#define SYNC_PC() (vm.pc = pc, vm.sp = sp, vm.env = env)
    // Aborts with "value stack overflow" unless n more entries fit.
#define ROOM(n)                                                                            \
    do {                                                                                   \
        if (static_cast<uint64_t>(sp - vm.stack_limit) < (n)) SYNC(), value_stack_overflow(); \
    } while (0)
#define PUSH_CHECKED(v) \
    do {                \
        ROOM(1);        \
        *--sp = (v);    \
    } while (0)
    // Counts a call or a backward branch and polls the keyboard when the
    // count is up.  A break key unwinds from the poll.
#define POLL()                                                                \
    do {                                                                      \
        if (--countdown <= 0) {                                               \
            countdown = POLL_INTERVAL;                                        \
            ++poll_rounds;                                                    \
            SYNC();                                                           \
            console_poll();                                                   \
            RELOAD();                                                         \
        }                                                                     \
    } while (0)
    // A branch to the target, polling first when it leads backward.
#define BRANCH(target)                                                        \
    do {                                                                      \
        const uint8_t* const to = base + (target);                            \
        if (to < pc) POLL();                                                  \
        pc = to;                                                              \
    } while (0)
#define ADDRESS() ((static_cast<uint32_t>(pc[0]) << 8) | pc[1])
#define LITERAL(i) (literals[(i)])
#define LITERAL_COUNT() vector_size(vm.fun)
    // Returns through the frame on top when it resumes code (the common
    // case) and goes on with the next instruction; otherwise falls through
    // to the long way.
    // Code is resumed only where its stack discipline allows, with at
    // least the entries it may take there under the frame
    // (resume_entry_at); any other frame goes the long way, which reports it.
    // The running code's own handlers may be a plain table (while tracing,
    // or past the code's end), whose rooms send every return the long way.
#define RESUMABLE(h, offset)                                                                 \
    (reinterpret_cast<const char*>(vm.stack_top) - reinterpret_cast<const char*>(sp) +          \
         static_cast<ptrdiff_t>(resume_entry_at((h), (offset))) >=                              \
     RESUME_ENOUGH)
#define RETURN_INTO_CODE()                                                                        \
    {                                                                                             \
        /* an empty stack's guard entries are no frame (STACK_GUARD_ENTRIES) */                 \
        if (is_immediate(sp[2])) {                                                                \
            const Value code = sp[1];                                                          \
            const uint32_t offset = static_cast<uint32_t>(immediate_value(sp[2]));             \
            if (code == vm.fun && offset < code_length && RESUMABLE(handlers, offset)) {          \
                /* back into the running code: nothing to reload */                               \
                release_frame(env, sp);                                                     \
                env = sp[0];                                                                \
                sp += 3;                                                                       \
                pc = base + offset;                                                               \
                NEXT;                                                                         \
            }                                                                                     \
            if (is_runnable(code, offset)) {                                                      \
                if (const void* const* translated = translation_of(code, targets); RESUMABLE(translated, offset)) { \
                    release_frame(env, sp);                                                       \
                    env = sp[0];                                                                  \
                    sp += 3;                                                                      \
                    vm.fun = code;                                                                \
                    ENTER_TRANSLATED(offset, translated);                                         \
                    NEXT;                                                                         \
                }                                                                                 \
            }                                                                                     \
        }                                                                                         \
    }
    // env := a new frame of n slots below env, for the running code.  `take`
    // (take_frame or take_new_frame) gets one without a collection: nothing
    // moves, so the registers stay in the locals and what is known about
    // frames stays true; only the slow way writes them back and reads them
    // again.
#define NEW_FRAME(take, n)                                                           \
    do {                                                                             \
        if (const Value taken_ = take((n), LITERAL(CODE_VARIABLES), env); !is_nil(taken_)) { \
            env = taken_;                                                            \
        } else {                                                                     \
            SYNC();                                                                  \
            vm.env = make_frame_slow((n), vector_ref(vm.fun, CODE_VARIABLES), vm.env); \
            RELOAD_PC();                                                             \
        }                                                                            \
    } while (0)
    // The instruction table: every byte leads to its instruction's code, or
    // to the report of a byte that is no instruction.  Filled from the
    // opcode list, so an instruction without code here does not compile.
    // The loop jumps through the running code's translated form, whose
    // entries are these or the variants; `trace_table` leads every offset
    // to the listing, `byte_table` every offset to the instruction of the
    // byte found there.
    // `reference_instruction` is the same table with the instructions whose
    // plain form has fast paths led to the reference engine's forms of
    // them, and `reference_table` leads every offset there.
    static const void* instruction[256];
    static const void* variant[static_cast<int>(Variant::COUNT)];
    // The native tier is entered through the translated forms, which the
    // reference engine never runs.
#define NATIVE_COUNT (native_tier_available() && !reference_engine ? &&native_count : nullptr)
#define NATIVE_ENTER (&&native_enter)
    static PlainTable trace_plain, byte_plain;
    const void** const trace_table = trace_plain.handlers;
    const void** const byte_table = byte_plain.handlers;
#if TOLVANE_TESTING
    static const void* reference_instruction[256];
    static PlainTable reference_plain;
    const void** const reference_table = reference_plain.handlers;
    // Counting the variants run leads the translation to a stub for each,
    // which counts and goes on in it.
    static const void* counting_variant[static_cast<int>(Variant::COUNT)];
    static const TranslationTargets targets = {instruction, engine_counts.on ? counting_variant : variant,
                                               byte_table, NATIVE_COUNT, NATIVE_ENTER};
#else
    static const TranslationTargets targets = {instruction, variant, byte_table, NATIVE_COUNT, NATIVE_ENTER};
#endif
#undef NATIVE_COUNT
#undef NATIVE_ENTER
    if (instruction[0] == nullptr) {
        for (const void*& entry : instruction) entry = &&bad_opcode;
#define TOLVANE_DISPATCH_ENTRY(name, code, mnemonic, operands) instruction[code] = &&op_##name;
        TOLVANE_OPCODES(TOLVANE_DISPATCH_ENTRY)
#undef TOLVANE_DISPATCH_ENTRY
#define TOLVANE_VARIANT_ENTRY(name) variant[static_cast<int>(Variant::name)] = &&v_##name;
        TOLVANE_VARIANTS(TOLVANE_VARIANT_ENTRY)
#undef TOLVANE_VARIANT_ENTRY
#if TOLVANE_TESTING
#define TOLVANE_COUNTING_ENTRY(name) counting_variant[static_cast<int>(Variant::name)] = &&count_##name;
        TOLVANE_VARIANTS(TOLVANE_COUNTING_ENTRY)
#undef TOLVANE_COUNTING_ENTRY
#endif
        for (const void*& entry : trace_plain.handlers) entry = &&trace;
        for (const void*& entry : byte_plain.handlers) entry = &&byte;
#if TOLVANE_TESTING
        for (int code = 0; code < 256; ++code) reference_instruction[code] = instruction[code];
#define TOLVANE_REFERENCE_ENTRY(name) reference_instruction[static_cast<int>(Opcode::name)] = &&reference_##name;
        TOLVANE_REFERENCE_ENTRY(CALL)
        TOLVANE_REFERENCE_ENTRY(RETURN)
        TOLVANE_REFERENCE_ENTRY(FRAME)
        TOLVANE_REFERENCE_ENTRY(ADD)
        TOLVANE_REFERENCE_ENTRY(SUB)
        TOLVANE_REFERENCE_ENTRY(MUL)
        TOLVANE_REFERENCE_ENTRY(LESS)
        TOLVANE_REFERENCE_ENTRY(EQUAL_NUMBERS)
        TOLVANE_REFERENCE_ENTRY(GREATER)
#undef TOLVANE_REFERENCE_ENTRY
        for (const void*& entry : reference_plain.handlers) entry = &&reference_byte;
#endif
    }
    RELOAD();
    for (;;) {
        goto* handlers[pc++ - base];
        trace:
            --pc;
            SYNC();
            trace_instruction();
            RELOAD();
#if TOLVANE_TESTING
            goto*(reference_engine ? reference_instruction : instruction)[*pc++];
        reference_byte:
            goto* reference_instruction[pc[-1]];
#else
            goto* instruction[*pc++];
#endif
        byte:
            goto* instruction[pc[-1]];
        native_count:
            goto* count_native_entry(vm.fun, targets);
        native_enter: {
            // The native code of the running code from this offset on, then
            // the instruction it stopped before, with the handler the
            // translated form had there.
            SYNC();
            const uint32_t stopped = native_run(static_cast<uint32_t>(pc - 1 - base));
            ENTER_TRANSLATED(stopped, translation_of(vm.fun, targets));
            sp = vm.sp;
            env = vm.env;
            val = vm.val;
            countdown = poll_countdown;
            FORGET_KNOWN();
            const void* const next = handlers[pc++ - base];
            goto* (next == &&native_enter ? native_loop_handler(vm.fun, stopped) : next);
        }
        v_FellOff:
            // Past the last byte: from here on the bytes are read one by one.
            handlers = byte_table;
            goto* instruction[pc[-1]];
        // The branches and SAVE check their address here and go on in their
        // variants below.
        op_BRT:
            if (ADDRESS() >= code_length) SYNC(), bad_operand();
            goto v_Brt;
        op_BRF:
            if (ADDRESS() >= code_length) SYNC(), bad_operand();
            goto v_Brf;
        op_BR:
            if (ADDRESS() >= code_length) SYNC(), bad_operand();
            goto v_Br;
        op_LIT: {
            const uint32_t i = *pc++;
            if (i >= LITERAL_COUNT()) vm.pc = pc - 1, vm.sp = sp, vm.env = env, bad_operand();
            val = LITERAL(i);
            NEXT;
        }
        op_GREF: {
            const uint32_t i = *pc++;
            if (i >= LITERAL_COUNT() || !has_type(LITERAL(i), NodeType::Symbol)) vm.pc = pc - 1, vm.sp = sp, vm.env = env, bad_operand();
            const Value symbol = LITERAL(i);
            const Value v = vector_ref(symbol, 0);
            if (v == standard.unbound) {
                SYNC();
                call_unbound_handler(symbol);
                RELOAD();
                NEXT;
            }
            val = v;
            NEXT;
        }
        op_GSET: {
            const uint32_t i = *pc++;
            if (i >= LITERAL_COUNT() || !has_type(LITERAL(i), NodeType::Symbol)) vm.pc = pc - 1, vm.sp = sp, vm.env = env, bad_operand();
            vector_set(LITERAL(i), 0, val);
            NEXT;
        }
        op_EREF: {
            const Value* const slot = variable_slot(env, pc[0], pc[1]);
            if (slot == nullptr) SYNC_PC(), bad_operand();
            val = *slot;
            pc += 2;
            NEXT;
        }
        op_ESET: {
            Value* const slot = variable_slot(env, pc[0], pc[1]);
            if (slot == nullptr) SYNC_PC(), bad_operand();
            *slot = val;
            pc += 2;
            NEXT;
        }
        op_SAVE:
            if (ADDRESS() >= code_length) SYNC(), bad_operand();
            goto v_Save;
        op_CALL:
            POLL();
            vm.argc = *pc++;
            // A closure is entered here, and an ordinary built-in is run
            // here and returned from; everything else goes the long way.
            // A tail call into a fused prologue that fills a frame of the
            // running frame's size keeps that frame when the round trip
            // through its pool would give it back (frame_kept_for_tail_call):
            // every loop written as a procedure calling itself goes round in
            // one frame.
#if TOLVANE_TESTING
#define COUNT_FRAME_KEPT() (++engine_counts.frames_kept)
#else
#define COUNT_FRAME_KEPT() ((void)0)
#endif
    // A call that is no tail call (the running activation's record lies
    // above its arguments) is told apart first.
#define KEEP_FRAME_FOR_TAIL_CALL()                                                                  \
    if (const uint32_t k = static_cast<uint32_t>(vm.argc);                                          \
        frame_records_top[-1].base == sp + k && k <= FUSED_PROLOGUE_ARGUMENTS &&                    \
        handlers[0] == targets.variant[static_cast<int>(Variant::PrologueFilled0) + k]) {           \
        if (Value* const slots = frame_kept_for_tail_call(env, sp + k, k + 1); slots != nullptr) { \
            COUNT_FRAME_KEPT();                                                                     \
            keep_frame(env, LITERAL(CODE_VARIABLES), cdr(val), slots);                              \
            for (uint32_t j = 0; j < k; ++j) slots[j + 1] = sp[j];                                  \
            sp += k;                                                                                \
            vm.argc = 0;                                                                            \
            known = {env.bits, k + 1, slots};                                                       \
            pc = base + 3 + 2 * k; /* past FRAME, the k MVARGs and ALAST */                         \
            NEXT;                                                                                   \
        }                                                                                           \
    }
            if (has_type(val, NodeType::Closure)) {
                if (car(val) == vm.fun) {  // a call of the running code
                    KEEP_FRAME_FOR_TAIL_CALL()
                    release_frame(env, sp + vm.argc);
                    env = cdr(val);
                    pc = base;
                    NEXT;
                }
                if (is_runnable(car(val), 0)) {
                    vm.fun = car(val);
                    ENTER(0);
                    KEEP_FRAME_FOR_TAIL_CALL()
                    release_frame(env, sp + vm.argc);
                    env = cdr(val);
                    NEXT;
                }
            }
#undef KEEP_FRAME_FOR_TAIL_CALL
#undef COUNT_FRAME_KEPT
            if (has_type(val, NodeType::Subr)) {
                const uint32_t function = subr_function(val);
                if (Value answer; answer_builtin(function, vm.argc, sp, answer)) {
#if TOLVANE_TESTING
                    ++engine_counts.answered[function];
#endif
                    val = answer;
                    sp += vm.argc;
                    vm.argc = 0;
                    RETURN_INTO_CODE();
                    SYNC();
                    do_return();
                    RELOAD();
                    NEXT;
                }
                if (function < BUILTIN_COUNT && builtin_table[function].subr != nullptr) {
                    SYNC();
                    const Value running = vm.fun;
                    val = run_subr(builtin_table[function]);
                    sp = vm.sp;
                    env = vm.env;
                    base = vm.pc_base;  // the bytecode may have moved
                    FORGET_KNOWN();
                    if ((vm.trace_flag != 0 || reference_engine) != plain_selected) SELECT();  // TRACE-ON and TRACE-OFF take effect at the next instruction
                    if (vm.fun == running) RETURN_INTO_CODE();
                    vm.val = val;
                    do_return();
                    RELOAD();
                    NEXT;
                }
            }
            SYNC();
            apply_procedure();
            RELOAD();
            NEXT;
        op_RETURN:
            RETURN_INTO_CODE();
            SYNC();
            do_return();
            RELOAD();
            NEXT;
        op_T:
            val = standard.true_symbol;
            NEXT;
        op_NIL:
            val = NIL;
            NEXT;
        op_PUSH:
            PUSH_CHECKED(val);
            NEXT;
        op_CLOSE:
            SYNC();
            if (!has_type(val, NodeType::Code)) report_error_value("incorrect type", val);
            forget_frame_records();  // the frames reachable from env escape
            val = make_closure(val, env);
            RELOAD_PC();
            NEXT;
        op_FRAME: {
            const uint32_t n = *pc++;
            NEW_FRAME(take_frame, n);
            note_frame(env, n, sp + vm.argc);
            NEXT;
        }
        op_MVARG: {
            if (--vm.argc < 0) SYNC_PC(), report_error("too few arguments");
            const Value argument = *sp++;  // taken before the slot is checked
            Value* const target = own_slot(env, *pc);
            if (target == nullptr) SYNC_PC(), bad_operand();
            *target = argument;
            ++pc;
            NEXT;
        }
        op_MVOARG: {
            Value* const target = own_slot(env, *pc);
            if (target == nullptr) SYNC_PC(), bad_operand();
            ++pc;
            if (vm.argc > 0) {
                *target = (*sp++);
                --vm.argc;
            } else {
                *target = standard.default_object;
            }
            NEXT;
        }
        op_MVRARG: {
            SYNC();
            const uint32_t slot = *pc++;
            if (own_slot(env, slot) == nullptr) bad_operand();  // checked before anything is built
            SYNC();
            // The list grows in the register, where the collector sees it.
            vm.val = NIL;
            for (int32_t i = vm.argc - 1; i >= 0; --i) vm.val = cons(sp[i], vm.val);
            sp += vm.argc;
            vm.sp = sp;
            vm.argc = 0;
            *own_slot(env, slot) = vm.val;
            val = vm.val;
            RELOAD_PC();
            NEXT;
        }
        op_ALAST:
            if (vm.argc > 0) SYNC(), report_error("too many arguments");
            NEXT;
        op_DELAY:
            SYNC();
            if (!has_type(val, NodeType::Code)) report_error_value("incorrect type", val);
            forget_frame_records();
            val = make_promise(val, env);
            RELOAD_PC();
            NEXT;
        op_AREF: {
            SYNC_PC();
            const uint32_t i = *pc++;
            if (i >= LITERAL_COUNT()) bad_operand();
            if (!has_type(val, NodeType::Environment)) report_error_value("incorrect type", val);
            const Value* slot = find_by_name(val, LITERAL(i));
            val = slot != nullptr ? *slot : standard.unassigned;
            NEXT;
        }
        op_ASET: {
            SYNC_PC();
            const uint32_t i = *pc++;
            if (i >= LITERAL_COUNT()) bad_operand();
            const Value bindings = *sp++;
            vm.sp = sp;
            if (!has_type(bindings, NodeType::Environment)) report_error_value("incorrect type", bindings);
            Value* slot = find_by_name(bindings, LITERAL(i));
            if (slot == nullptr) report_error_value("no binding for variable", LITERAL(i));
            *slot = val;
            NEXT;
        }
        op_ATOM:
            val = truth(!has_type(val, NodeType::Pair));
            NEXT;
        op_EQ:
            val = truth((*sp++) == val);
            NEXT;
        op_NULL_P:
            val = truth(is_nil(val));
            NEXT;
        op_CONS: {
            const Value x = (*sp++);
            SYNC();
            val = cons(val, x);
            RELOAD_PC();
            NEXT;
        }
        op_CAR:
            if (has_type(val, NodeType::Pair)) {
                val = car(val);
            } else if (!is_nil(val)) {
                SYNC();
                report_error_value("incorrect type", val);
            }
            NEXT;
        op_CDR:
            if (has_type(val, NodeType::Pair)) {
                val = cdr(val);
            } else if (!is_nil(val)) {
                SYNC();
                report_error_value("incorrect type", val);
            }
            NEXT;
        op_SET_CAR:
            if (!has_type(val, NodeType::Pair)) SYNC(), report_error_value("incorrect type", val);
            set_car(val, (*sp++));
            NEXT;
        op_SET_CDR:
            if (!has_type(val, NodeType::Pair)) SYNC(), report_error_value("incorrect type", val);
            set_cdr(val, (*sp++));
            NEXT;

    // val := a new flonum.  Taken from the free list, it moves nothing, so
    // the registers stay in the locals and what is known about frames
    // stays true; only when a collection may come are they written back
    // and read again.
#define NEW_FLONUM(expression)                                   \
    do {                                                         \
        const double result_ = (expression);                     \
        bool due_;                                               \
        if (!take_flonum(result_, val, due_)) {                  \
            SYNC();                                              \
            val = make_flonum_slow(result_, due_);               \
            RELOAD_PC();                                         \
        }                                                        \
    } while (0)
#define ARITHMETIC(opcode, operation)                                                      \
    op_##opcode: {                                                                         \
        const Value x = (*sp++);                                                           \
        const Value a = val;                                                               \
        if (is_immediate(a) && is_immediate(x) && immediate_result(operation, a, x, val)) NEXT; \
        if (has_type(a, NodeType::Flonum) && has_type(x, NodeType::Flonum)) {              \
            NEW_FLONUM(real_result(operation, flonum_value(a), flonum_value(x)));          \
            NEXT;                                                                          \
        }                                                                                  \
        SYNC();                                                                            \
        if (is_fixnum(a) && is_fixnum(x)) {                                                \
            val = make_fixnum(integer_result(operation, fixnum_value(a), fixnum_value(x))); \
        } else if (double l, r; floating_operands(a, x, l, r)) {                           \
            val = make_flonum(real_result(operation, l, r));                               \
        } else {                                                                           \
            val = call_generic(generic_builtin(Opcode::opcode), a, x);                     \
        }                                                                                  \
        RELOAD_PC();                                                                       \
        NEXT;                                                                              \
    }
            ARITHMETIC(ADD, Operation::Add)
            ARITHMETIC(SUB, Operation::Subtract)
            ARITHMETIC(MUL, Operation::Multiply)
#undef ARITHMETIC

#define COMPARISON(opcode, relation)                                                    \
    op_##opcode: {                                                                      \
        const Value x = (*sp++);                                                        \
        const Value a = val;                                                            \
        if (is_immediate(a) && is_immediate(x)) {                                       \
            val = truth(immediate_holds(relation, a, x));                               \
            NEXT;                                                                       \
        }                                                                               \
        if (has_type(a, NodeType::Flonum) && has_type(x, NodeType::Flonum)) {           \
            val = truth(holds(relation, flonum_value(a), flonum_value(x)));             \
            NEXT;                                                                       \
        }                                                                               \
        SYNC();                                                                         \
        if (is_fixnum(a) && is_fixnum(x)) {                                             \
            val = truth(holds(relation, fixnum_value(a), fixnum_value(x)));             \
        } else if (double l, r; floating_operands(a, x, l, r)) {                        \
            val = truth(holds(relation, l, r));                                         \
        } else {                                                                        \
            val = call_generic(generic_builtin(Opcode::opcode), a, x);                  \
        }                                                                               \
        RELOAD_PC();                                                                    \
        NEXT;                                                                           \
    }
            COMPARISON(LESS, Relation::Less)
            COMPARISON(EQUAL_NUMBERS, Relation::Equal)
            COMPARISON(GREATER, Relation::Greater)
#undef COMPARISON

        op_QUOTIENT: {
            const Value x = (*sp++);
            const Value a = val;
            SYNC();
            if (!is_fixnum(a)) report_error_value("incorrect type", a);
            if (!is_fixnum(x)) report_error_value("incorrect type", x);
            const int32_t divisor = fixnum_value(x);
            if (divisor == 0) report_error("division by zero");
            const int32_t dividend = fixnum_value(a);
            // The most negative value divided by -1 gives the dividend back.
            val = make_fixnum(divisor == -1 ? static_cast<int32_t>(0u - static_cast<uint32_t>(dividend))
                                               : dividend / divisor);
            RELOAD_PC();
            NEXT;
        }

        // The variants of the translated form.  The code-only checks were
        // made when the code was translated; what depends on the running
        // environment is checked here as in the plain instructions, and an
        // operand that does not suit the fast path goes on in the plain
        // instruction, so everything happens as if each plain instruction
        // had run in turn.
        v_Lit:
            val = LITERAL(*pc);
            ++pc;
            NEXT;
        v_LitPush:
            val = LITERAL(*pc);
            pc += 2;
            PUSH_CHECKED(val);
            NEXT;
        v_LitCloseCall: {
            // A closure made only to be called (a LET) is seen by nothing
            // but the CALL, which enters its code with the running
            // environment, when that code starts with FRAME (which reads
            // no val): the code is entered at once, and the running frame
            // keeps its record, which notes the frame made below it
            // (memory/frame_cache.h).  When the call is due to poll, the
            // plain instructions run.
            const Value code = LITERAL(*pc);
            if (countdown <= 1 || !is_runnable(code, 0) ||
                string_bytes(vector_ref(code, CODE_BYTECODE))[0] != static_cast<uint8_t>(Opcode::FRAME)) {
                goto v_Lit;
            }
            --countdown;
            vm.argc = pc[3];
            note_frame_below(env, sp + vm.argc);
            val = code;
            vm.fun = code;
            ENTER(0);
            NEXT;
        }
    // The global value of the symbol literal into val, or the unbound
    // variable's handler applied.
#define GLOBAL_VALUE()                        \
    const Value symbol = LITERAL(*pc);        \
    const Value v = vector_ref(symbol, 0);    \
    ++pc;                                     \
    if (v == standard.unbound) {              \
        SYNC();                               \
        call_unbound_handler(symbol);         \
        RELOAD();                             \
        NEXT;                             \
    }                                         \
    val = v
        v_Gref: {
            GLOBAL_VALUE();
            NEXT;
        }
        v_GrefCall: {
            GLOBAL_VALUE();
            ++pc;  // past the CALL, onto its count
            goto op_CALL;
        }
        v_GrefBrf: {
            // COND's ELSE is the global variable ELSE, tested by a BRF.
            GLOBAL_VALUE();
            ++pc;  // past the BRF, onto its address
            if (is_nil(val)) {
                BRANCH(ADDRESS());
            } else {
                pc += 2;
            }
            NEXT;
        }
        v_PushGrefCall: {
            PUSH_CHECKED(val);
            ++pc;  // past the GREF
            GLOBAL_VALUE();
            ++pc;
            goto op_CALL;
        }
#undef GLOBAL_VALUE
        v_Gset:
            vector_set(LITERAL(*pc), 0, val);
            ++pc;
            NEXT;
    // The variable into val, pc past its operands.
#define VARIABLE_VALUE(slot_of)                                \
    const Value* const slot = (slot_of);                       \
    if (slot == nullptr) SYNC_PC(), bad_operand();             \
    val = *slot;                                               \
    pc += 2
    // A variable of the innermost frame: a slot of the known frame is read
    // without the check for no slot, which only the long way can find.
#define OWN_VALUE()                                                      \
    if (env.bits == known.link && pc[1] < known.size) {                  \
        TOLVANE_CHECK_CACHED(known.slots + pc[1], env, 0, pc[1]);        \
        val = known.slots[pc[1]];                                        \
        pc += 2;                                                         \
    } else {                                                             \
        VARIABLE_VALUE(learn_known_slot(known, env, pc[1]));             \
    }
        v_ErefOwn: {
            OWN_VALUE();
            NEXT;
        }
        v_ErefOwnPush: {
            OWN_VALUE();
            ++pc;
            PUSH_CHECKED(val);
            NEXT;
        }
        v_ErefOwnReturn: {
            OWN_VALUE();
            ++pc;
            goto op_RETURN;
        }
        v_ErefPush: {
            VARIABLE_VALUE(cached_slot<false>(known, env, pc[0], pc[1]));
            ++pc;
            PUSH_CHECKED(val);
            NEXT;
        }
#undef OWN_VALUE
#undef VARIABLE_VALUE
        v_Br:
            BRANCH(ADDRESS());
            NEXT;
        v_Brt:
            if (is_nil(val)) {
                pc += 2;
            } else {
                BRANCH(ADDRESS());
            }
            NEXT;
        v_Brf:
            if (is_nil(val)) {
                BRANCH(ADDRESS());
            } else {
                pc += 2;
            }
            NEXT;
        v_Save: {
            const uint32_t target = ADDRESS();
            pc += 2;
            ROOM(3);
            sp -= 3;
            sp[2] = immediate_fixnum(static_cast<int32_t>(target));
            sp[1] = vm.fun;
            sp[0] = env;
            NEXT;
        }
    // A test, then the BRF after it: pc is past the test and on the BRF.
    // The branch goes on the test itself, not on the value loaded for val.
#define TEST_AND_BRANCH(result)          \
    do {                                 \
        const bool passed = (result);    \
        val = truth(passed);             \
        ++pc;                            \
        if (!passed) {                   \
            BRANCH(ADDRESS());           \
        } else {                         \
            pc += 2;                     \
        }                                \
    } while (0)
#define COMPARE_AND_BRANCH(variant_name, plain, relation)                          \
    v_##variant_name:                                                              \
        if (is_immediate(val) && is_immediate(*sp)) {                              \
            const Value x = *sp++;                                                 \
            TEST_AND_BRANCH(immediate_holds(relation, val, x));                    \
            NEXT;                                                                  \
        }                                                                          \
        goto op_##plain;
            COMPARE_AND_BRANCH(LessBrf, LESS, Relation::Less)
            COMPARE_AND_BRANCH(EqualBrf, EQUAL_NUMBERS, Relation::Equal)
            COMPARE_AND_BRANCH(GreaterBrf, GREATER, Relation::Greater)
#undef COMPARE_AND_BRANCH
        v_EqBrf: {
            const Value x = *sp++;
            TEST_AND_BRANCH(x == val);
            NEXT;
        }
        v_NullBrf:
            TEST_AND_BRANCH(is_nil(val));
            NEXT;
#undef TEST_AND_BRANCH

    // The result of two immediates (tagged, as they compare: fits_tagged)
    // or two flonums, pc past the instructions; an else may follow.
#define IMMEDIATES_OR_FLONUMS(length, result, floating)                               \
    if (is_immediate(a) && is_immediate(x)) {                                         \
        result;                                                                       \
        pc += (length);                                                               \
    } else if (has_type(a, NodeType::Flonum) && has_type(x, NodeType::Flonum)) {     \
        const double l = flonum_value(a), r = flonum_value(x);                        \
        pc += (length);                                                               \
        floating;                                                                     \
    }
    // A variable and a literal, or two variables, pushed and fetched for
    // an inline + - < = >: done without the stack when both are immediate
    // fixnums (and a sum fits) and the stack has room for the push that is
    // left out.  Otherwise the plain instructions run from the first on.
    // `second` is what is pushed, `first` the variable fetched after it.
    // Two flonums are done here too, a new flonum made with the registers
    // as the plain instructions would leave them, and so are two fixnums of
    // which one is boxed.
#define FUSED(variant_name, operands, second, length, fallback, result, floating, boxed, after) \
    v_##variant_name: {                                                               \
        operands(fallback)                                                            \
        [[maybe_unused]] bool passed;                                                \
        if (sp <= vm.stack_limit) goto fallback;                                      \
        const Value x = (second);                                                     \
        const Value a = *first_variable;                                              \
        IMMEDIATES_OR_FLONUMS(length, result, floating)                               \
        else if (is_fixnum(a) && is_fixnum(x)) {                                      \
            const int32_t l = fixnum_value(a), r = fixnum_value(x);                   \
            pc += (length);                                                           \
            boxed;                                                                    \
        } else {                                                                      \
            goto fallback;                                                            \
        }                                                                             \
        after;                                                                        \
        NEXT;                                                                     \
    }
    // The slot of a variable as cached_slot finds it, with a jump to
    // `missing` when there is none.  The variable of a literal and a
    // variable makes its frame the known one.
#define FIND_SLOT(variable, learn, depth, slot, missing)                        \
    const Value* const variable = cached_slot<learn>(known, env, (depth), (slot)); \
    if (variable == nullptr) goto missing;
#define LIT_VAR_OPERANDS(missing) FIND_SLOT(first_variable, true, pc[3], pc[4], missing)
#define VAR_VAR_OPERANDS(missing)                                \
    FIND_SLOT(second_variable, false, pc[0], pc[1], missing)     \
    FIND_SLOT(first_variable, false, pc[4], pc[5], missing)
#define LIT_VAR(operation, result, floating, boxed, after) \
    FUSED(LitVar##operation, LIT_VAR_OPERANDS, LITERAL(pc[0]), 6, v_LitPush, result, floating, boxed, after)
#define VAR_VAR(operation, result, floating, boxed, after) \
    FUSED(VarVar##operation, VAR_VAR_OPERANDS, *second_variable, 7, v_ErefPush, result, floating, boxed, after)
    // The same when the translation found the variables in the innermost
    // frame: two immediates or two flonums in slots of the known frame are
    // done here, and everything else goes on in the variant above.
#define OWN_FUSED(variant_name, general, second_slot_outside, second, first_slot, length, result, floating, after) \
    v_##variant_name: {                                                                                        \
        [[maybe_unused]] bool passed;                                                                          \
        if (env.bits != known.link || (first_slot) >= known.size || (second_slot_outside) ||                  \
            sp <= vm.stack_limit)                                                                              \
            goto v_##general;                                                                                  \
        TOLVANE_CHECK_CACHED(known.slots + (first_slot), env, 0, (first_slot));                                \
        const Value x = (second);                                                                              \
        const Value a = known.slots[first_slot];                                                               \
        IMMEDIATES_OR_FLONUMS(length, result, floating)                                                        \
        else {                                                                                                 \
            goto v_##general;                                                                                  \
        }                                                                                                      \
        after;                                                                                                 \
        NEXT;                                                                                                  \
    }
#define LIT_OWN(operation, result, floating, boxed, after) \
    OWN_FUSED(LitOwn##operation, LitVar##operation, false, LITERAL(pc[0]), pc[4], 6, result, floating, after)
#define OWN_OWN(operation, result, floating, boxed, after)                                                     \
    OWN_FUSED(OwnOwn##operation, VarVar##operation, pc[1] >= known.size, *known_slot(known, env, pc[1]), pc[5], \
              7, result, floating, after)
    // The PUSH after a sum goes where the push left out would have gone,
    // whose room is known; the BRF after a test runs as Brf does.
#define THEN_PUSH \
    ++pc;         \
    *--sp = val
#define THEN_BRF                  \
    ++pc;                         \
    if (!passed) {                \
        BRANCH(ADDRESS());        \
    } else {                      \
        pc += 2;                  \
    }
    // NULL? of the test and the BRF after it: the branch is taken when the
    // test passed, with val what NULL? leaves.
#define THEN_NOT_BRF              \
    pc += 2;                      \
    val = truth(!passed);         \
    if (passed) {                 \
        BRANCH(ADDRESS());        \
    } else {                      \
        pc += 2;                  \
    }
    // A test's outcome, kept for the BRF after it: of two immediates as
    // they are tagged, or of the numbers l and r.
#define TEST_IMMEDIATES(relation) (passed = immediate_holds(relation, a, x), val = truth(passed))
#define TEST(relation) (passed = holds(relation, l, r), val = truth(passed))
#define SUM(operation, fallback) \
    if (!immediate_result(operation, a, x, val)) goto fallback
    // A flonum made where the plain + or - would make it: pc past it.
#define FLOATING(operation) NEW_FLONUM(real_result(operation, l, r))
    // The fixnum of a sum or difference that wraps as the plain + or -
    // does, made with val the variable as the plain instructions leave it.
#define BOXED(operation) (val = a, SYNC(), val = make_fixnum(integer_result(operation, l, r)), RELOAD_PC())
#define ARITHMETIC_OPERATION(OPERANDS, name, operation, fallback, after) \
    OPERANDS(name, SUM(operation, fallback), FLOATING(operation), BOXED(operation), after)
#define TEST_OPERATION(OPERANDS, name, relation, after) \
    OPERANDS(name, TEST_IMMEDIATES(relation), TEST(relation), TEST(relation), after)
#define FUSED_OPERATIONS(OPERANDS, fallback)                                         \
    ARITHMETIC_OPERATION(OPERANDS, Add, Operation::Add, fallback, )                  \
    ARITHMETIC_OPERATION(OPERANDS, Sub, Operation::Subtract, fallback, )             \
    TEST_OPERATION(OPERANDS, Less, Relation::Less, )                                 \
    TEST_OPERATION(OPERANDS, Equal, Relation::Equal, )                               \
    TEST_OPERATION(OPERANDS, Greater, Relation::Greater, )                           \
    ARITHMETIC_OPERATION(OPERANDS, AddPush, Operation::Add, fallback, THEN_PUSH)     \
    ARITHMETIC_OPERATION(OPERANDS, SubPush, Operation::Subtract, fallback, THEN_PUSH) \
    TEST_OPERATION(OPERANDS, LessBrf, Relation::Less, THEN_BRF)                      \
    TEST_OPERATION(OPERANDS, EqualBrf, Relation::Equal, THEN_BRF)                    \
    TEST_OPERATION(OPERANDS, GreaterBrf, Relation::Greater, THEN_BRF)                \
    TEST_OPERATION(OPERANDS, LessNotBrf, Relation::Less, THEN_NOT_BRF)               \
    TEST_OPERATION(OPERANDS, EqualNotBrf, Relation::Equal, THEN_NOT_BRF)             \
    TEST_OPERATION(OPERANDS, GreaterNotBrf, Relation::Greater, THEN_NOT_BRF)
            FUSED_OPERATIONS(LIT_VAR, v_LitPush)
            FUSED_OPERATIONS(VAR_VAR, v_ErefPush)
            FUSED_OPERATIONS(LIT_OWN, v_LitPush)
            FUSED_OPERATIONS(OWN_OWN, v_ErefPush)
#undef FUSED_OPERATIONS
#undef ARITHMETIC_OPERATION
#undef TEST_OPERATION
#undef TEST_IMMEDIATES
#undef BOXED
#undef FLOATING
#undef TEST
#undef THEN_BRF
#undef THEN_NOT_BRF
#undef THEN_PUSH
#undef SUM
#undef OWN_OWN
#undef LIT_OWN
#undef OWN_FUSED
#undef VAR_VAR
#undef LIT_VAR
#undef VAR_VAR_OPERANDS
#undef LIT_VAR_OPERANDS
#undef FIND_SLOT
#undef FUSED
#undef IMMEDIATES_OR_FLONUMS

    // A procedure's FRAME, its required arguments each into a slot of the
    // new frame, and ALAST, when the call passed exactly that many
    // arguments; otherwise the plain instructions, which find what is
    // wrong in their order.
    // When the arguments fill every slot but the names, a pooled frame is
    // taken as it is: nothing can look at its slots before they are filled.
    // A pooled frame is taken without writing the registers back, since
    // nothing allocates, and so is a new one made inline (NEW_FRAME).  Such a
    // frame has k + 1 slots, and its arguments go to slots 1 to k in turn,
    // which its translation has checked; the others name each slot.
#define NAMED_SLOT(j) pc[2 * (j) + 1]
#define NEXT_SLOT(j) ((j) + 1)
#define PROLOGUE(name, k, reuse, size, slot_of)                                        \
    v_##name: {                                                                        \
        if (vm.argc != (k)) goto op_FRAME;                                             \
        const uint32_t n = (size);                                                     \
        ++pc;                                                                          \
        Value* slots;                                                                  \
        if (const Value reused = reuse(n, LITERAL(CODE_VARIABLES), env, slots); !is_nil(reused)) { \
            env = reused;                                                           \
        } else {                                                                       \
            NEW_FRAME(take_new_frame, n);                                              \
            slots = vector_slots(car(env));                                         \
        }                                                                              \
        note_frame(env, n, sp + (k));                                                  \
        known = {env.bits, n, slots};                                                  \
        for (int j = 0; j < (k); ++j) slots[slot_of(j)] = sp[j];                       \
        sp += (k);                                                                     \
        vm.argc = 0;                                                                   \
        pc += 2 * (k) + 1;                                                             \
        NEXT;                                                                      \
    }
            PROLOGUE(PrologueNamed0, 0, reuse_frame, *pc, NAMED_SLOT)
            PROLOGUE(PrologueNamed1, 1, reuse_frame, *pc, NAMED_SLOT)
            PROLOGUE(PrologueNamed2, 2, reuse_frame, *pc, NAMED_SLOT)
            PROLOGUE(PrologueNamed3, 3, reuse_frame, *pc, NAMED_SLOT)
            PROLOGUE(PrologueNamed4, 4, reuse_frame, *pc, NAMED_SLOT)
            PROLOGUE(PrologueFilled0, 0, reuse_filled_frame, 1, NEXT_SLOT)
            PROLOGUE(PrologueFilled1, 1, reuse_filled_frame, 2, NEXT_SLOT)
            PROLOGUE(PrologueFilled2, 2, reuse_filled_frame, 3, NEXT_SLOT)
            PROLOGUE(PrologueFilled3, 3, reuse_filled_frame, 4, NEXT_SLOT)
            PROLOGUE(PrologueFilled4, 4, reuse_filled_frame, 5, NEXT_SLOT)
#undef PROLOGUE
#undef NAMED_SLOT
#undef NEXT_SLOT

#if TOLVANE_TESTING
#define TOLVANE_COUNTING_STUB(name)                              \
    count_##name:                                                \
        ++engine_counts.variant[static_cast<int>(Variant::name)]; \
        goto v_##name;
        TOLVANE_VARIANTS(TOLVANE_COUNTING_STUB)
#undef TOLVANE_COUNTING_STUB

        // The reference engine's instructions: each as the instruction set
        // describes it, with none of the fast paths of the plain ones above.
        reference_CALL:
            POLL();
            vm.argc = *pc++;
            SYNC();
            apply_procedure();
            RELOAD();
            NEXT;
        reference_RETURN:
            SYNC();
            do_return();
            RELOAD();
            NEXT;
        reference_FRAME: {
            const uint32_t n = *pc++;
            SYNC();
            vm.env = make_frame_slow(n, vector_ref(vm.fun, CODE_VARIABLES), vm.env);
            RELOAD_PC();
            NEXT;
        }
    // Two fixnums give their wrapped 32-bit result; anything else goes to
    // the generic built-in.
#define REFERENCE_ARITHMETIC(opcode, result)                                               \
    reference_##opcode: {                                                                   \
        const Value x = *sp++;                                                              \
        const Value a = val;                                                                \
        SYNC();                                                                             \
        if (is_fixnum(a) && is_fixnum(x)) {                                                 \
            const int32_t l = fixnum_value(a), r = fixnum_value(x);                         \
            val = (result);                                                                 \
        } else {                                                                            \
            val = call_generic(generic_builtin(Opcode::opcode), a, x);                      \
        }                                                                                   \
        RELOAD_PC();                                                                        \
        NEXT;                                                                               \
    }
            REFERENCE_ARITHMETIC(ADD, make_fixnum(integer_result(Operation::Add, l, r)))
            REFERENCE_ARITHMETIC(SUB, make_fixnum(integer_result(Operation::Subtract, l, r)))
            REFERENCE_ARITHMETIC(MUL, make_fixnum(integer_result(Operation::Multiply, l, r)))
            REFERENCE_ARITHMETIC(LESS, truth(holds(Relation::Less, l, r)))
            REFERENCE_ARITHMETIC(EQUAL_NUMBERS, truth(holds(Relation::Equal, l, r)))
            REFERENCE_ARITHMETIC(GREATER, truth(holds(Relation::Greater, l, r)))
#undef REFERENCE_ARITHMETIC
#endif

        op_ADROP:
        bad_opcode:
            // No instruction has this opcode.
            --pc;
        SYNC();
            report_error_value("bad opcode", immediate_fixnum(*pc));
    }
#undef NEXT
#undef RELOAD
#undef RELOAD_PC
#undef ENTER
#undef ENTER_TRANSLATED
#undef SYNC
#undef SYNC_PC
#undef ROOM
#undef PUSH_CHECKED
#undef POLL
#undef BRANCH
#undef SELECT
#undef PLAIN_HANDLERS
#undef FORGET_KNOWN
#undef ADDRESS
#undef RETURN_INTO_CODE
#undef RESUMABLE
#undef LITERAL
#undef LITERAL_COUNT
#undef NEW_FLONUM
#undef NEW_FRAME
}

}  // namespace

void run_interpreter(bool apply_handler) {
    for (;;) {
        try {
            if (apply_handler) {
                apply_handler = false;
                apply_procedure();
            }
            loop();
        } catch (const VmRestart& restart) {
            // An error handler to apply, or an error in applying one.
            apply_handler = restart.apply_handler;
        }
    }
}

void execute(Value closure) {
    bool apply_handler = false;
    try {
        if (!has_type(closure, NodeType::Closure)) report_error_value("bad function type", closure);
        forget_frame_records();
        vm.env = cdr(closure);
        vm.val = NIL;
        vm.argc = 0;
        enter_code(car(closure), 0);
    } catch (const VmRestart& restart) {
        apply_handler = restart.apply_handler;
    }
    run_interpreter(apply_handler);
}

}  // namespace tolvane
