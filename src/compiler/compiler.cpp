#include "compiler/compiler.h"

#include <cstring>

#include "compiler/special_forms.h"
#include "compiler/stack_discipline.h"
#include "core/errors.h"
#include "core/registers.h"
#include "core/standard_symbols.h"
#include "memory/constructors.h"
#include "memory/equivalence.h"
#include "memory/roots.h"

namespace tolvane {

uint8_t code_buffer[CODE_BUFFER_BYTES];
uint16_t code_length = 0;
uint16_t code_start = 0;
Value compile_context;

namespace {

// Between compilations the context may still name the structure of one an
// error cut short; as a root it never names a freed node.
[[maybe_unused]] const bool compile_context_is_root = register_host_root(&compile_context);

// Levels of expression now being compiled, for NestingGuard.
unsigned nesting = 0;

// The parts of compile_context: the innermost compile-time frame, the
// names of a frame, and the literal list of the code being compiled.
Value innermost_frame() { return car(compile_context); }
Value frame_names(Value frame) { return vector_ref(car(frame), FRAME_NAMES); }
Value current_literals() { return car(cdr(compile_context)); }

// Sets up the context and the buffer for a new compilation and pushes the
// context; end_compilation pops it.
void begin_compilation(Value environment) {
    push_value(environment);  // until the context takes its place
    compile_context = cons(NIL, NIL);
    const Value parent = stack_entry(0);
    *vm.sp = compile_context;
    const Value frame = make_environment(1, parent);
    set_car(compile_context, frame);
    const Value literal_stack = cons(NIL, NIL);
    set_cdr(compile_context, literal_stack);
    code_length = 0;
    code_start = 0;
    nesting = 0;
}

// Pops the context of a finished compilation and hands back its code object.
Value end_compilation(Value code) {
    pop_value();
    compile_context = NIL;
    return code;
}

// Compiles the arguments of an inline primitive with r still expected, the
// rest first so that the first argument ends in vm.val and the second lies
// on the stack.  True when this list produced an argument.
bool compile_inline_arguments(Value arguments, int r) {
    if (!has_type(arguments, NodeType::Pair)) {
        if (r > 0) report_error_value("too few arguments", arguments);
        return false;
    }
    if (r == 0) report_error_value("too many arguments", arguments);
    if (compile_inline_arguments(cdr(arguments), r - 1)) emit_opcode(Opcode::PUSH);
    compile_expr(car(arguments), ResultUse::Continue);
    return true;
}

// An inline primitive, or an ordinary call when an operator has other than
// two arguments.
void compile_integrable(const IntegrableEntry& entry, Value form, ResultUse use) {
    if (entry.count < 0 && list_length(cdr(form), 3) != 2) {
        compile_call(form, use);
        return;
    }
    compile_inline_arguments(cdr(form), entry.count < 0 ? -entry.count : entry.count);
    emit_opcode(entry.opcode);
    finish(use);
}

// The print name of a symbol as host text.
const char* symbol_text(Value symbol) { return string_text(vector_ref(symbol, 1)); }

// Reports a frame with more slots than a count operand can give.
void check_frame_slot(unsigned slot, Value where) {
    if (slot >= MAX_FRAME_SLOTS) report_error_value("too many variables", where);
}

}  // namespace

NestingGuard::NestingGuard() {
    if (nesting >= MAX_NESTING) report_abort("value stack overflow");
    ++nesting;
}

NestingGuard::~NestingGuard() { --nesting; }

// Counts pairs up to one past the limit, so a huge list costs no more.
unsigned list_length(Value list, unsigned limit) {
    unsigned n = 0;
    for (; has_type(list, NodeType::Pair) && n <= limit; list = cdr(list)) ++n;
    return n;
}

// Walks i pairs down the list.
Value list_element(Value list, unsigned i) {
    for (; i > 0; --i) list = cdr(list);
    return car(list);
}

// Compares the print name, so that no symbol needs interning to be tested.
bool is_symbol_named(Value v, const char* name) {
    if (!has_type(v, NodeType::Symbol)) return false;
    const Value print_name = vector_ref(v, 1);
    return has_type(print_name, NodeType::String) && std::strcmp(string_text(print_name), name) == 0;
}

// The entry of the expression compiler: a fresh context over the
// environment, FRAME 1, the expression in tail position.
Value compile_expression(Value expression, Value environment) {
    StackRoot kept(expression);
    begin_compilation(environment);
    emit_opcode(Opcode::FRAME, 1);
    compile_expr(kept.get(), ResultUse::Return);
    return end_compilation(make_code_object(NIL));
}

// The entry for a procedure given as its parts: the formals bind the
// arguments, the body runs in tail position.
Value compile_function(Value name, Value formals, Value body, Value environment) {
    StackRoot kept_name(name);
    StackRoot kept_formals(formals);
    StackRoot kept_body(body);
    begin_compilation(environment);
    compile_lambda_list(kept_formals.get(), kept_body.get());
    compile_body(kept_body.get(), ResultUse::Return);
    return end_compilation(make_code_object(kept_name.get()));
}

// One expression: an inline primitive, a special form, a call, a variable
// or a constant.  Every level of nesting goes through here and is counted.
void compile_expr(Value expr, ResultUse use) {
    const NestingGuard level;
    if (has_type(expr, NodeType::Pair)) {
        const Value head = car(expr);
        if (has_type(head, NodeType::Symbol) && has_type(vector_ref(head, 1), NodeType::String)) {
            const char* name = symbol_text(head);
            if (const IntegrableEntry* entry = find_integrable(name)) {
                compile_integrable(*entry, expr, use);
                return;
            }
            if (const SpecialFormEntry* form = find_special_form(name)) {
                form->handler(cdr(expr), use);
                return;
            }
        }
        compile_call(expr, use);
    } else if (has_type(expr, NodeType::Symbol)) {
        compile_variable(expr, use);
    } else {
        compile_constant(expr, use);
    }
}

// A sequence: every element but the last for its effect, the last with the
// use; NIL when empty.
void compile_body(Value list, ResultUse use) {
    if (!has_type(list, NodeType::Pair)) {
        emit_opcode(Opcode::NIL);
        finish(use);
        return;
    }
    for (; has_type(list, NodeType::Pair); list = cdr(list)) {
        compile_expr(car(list), has_type(cdr(list), NodeType::Pair) ? ResultUse::Continue : use);
    }
}

// A constant: NIL and #T have instructions of their own, the rest is a literal.
void compile_constant(Value value, ResultUse use) {
    if (is_nil(value)) {
        emit_opcode(Opcode::NIL);
    } else if (value == standard.true_symbol) {
        emit_opcode(Opcode::T);
    } else {
        emit_opcode(Opcode::LIT, literal_index(value));
    }
    finish(use);
}

// A variable: a frame variable when a frame binds it, else the global one.
void compile_variable(Value symbol, ResultUse use) {
    if (symbol == standard.true_symbol) {
        emit_opcode(Opcode::T);
    } else if (const std::optional<VariableLocation> where = lookup_variable(symbol)) {
        emit_variable(Opcode::EREF, *where);
    } else {
        emit_opcode(Opcode::GREF, literal_index(symbol));
    }
    finish(use);
}

// A call: the arguments pushed last first, then the procedure, then CALL,
// with a SAVE around it unless it is a tail call.  The arguments are counted
// before any is compiled, and taken by position so that a long list costs
// no host recursion.
void compile_call(Value form, ResultUse use) {
    const Value arguments = cdr(form);
    const unsigned n = list_length(arguments, MAX_CALL_ARGUMENTS);
    if (n > MAX_CALL_ARGUMENTS) report_error_value("too many arguments in a call", form);
    const uint16_t save = save_if_needed(use);
    for (unsigned i = n; i > 0; --i) {
        compile_expr(list_element(arguments, i - 1), ResultUse::Continue);
        emit_opcode(Opcode::PUSH);
    }
    compile_expr(car(form), ResultUse::Continue);
    emit_opcode(Opcode::CALL, static_cast<uint8_t>(n));
    patch_chain(save);
}

// A lambda expression: its code object compiled as a nested one, then a
// closure of it made at run time.
void compile_lambda(Value name, Value formals, Value body) {
    StackRoot kept_name(name);
    const uint16_t saved = begin_code_object();
    compile_lambda_list(formals, body);
    compile_body(body, ResultUse::Return);
    const StackRoot code(make_code_object(kept_name.get()));
    end_code_object(saved);
    emit_opcode(Opcode::LIT, literal_index(code.get()));
    emit_opcode(Opcode::CLOSE);
}

namespace {

// Appends a name to the innermost frame's names after the cell tail (NIL
// when there are none yet) and returns the new last cell.
Value append_name(Value tail, Value name) {
    const Value cell = cons(name, NIL);
    if (is_nil(tail)) {
        vector_set(car(innermost_frame()), FRAME_NAMES, cell);
    } else {
        set_cdr(tail, cell);
    }
    return cell;
}

bool is_marker(Value v) { return v == standard.optional_marker || v == standard.rest_marker; }

// True while the formals go on with an ordinary parameter.
bool next_is_parameter(Value formals) {
    return has_type(formals, NodeType::Pair) && !is_nil(car(formals)) && !is_marker(car(formals));
}

// The frame a FRAME instruction makes, built a slot at a time: its size
// byte is a placeholder until the body's defined names are counted.
class FrameBuilder {
public:
    // where is what a frame too large for the size byte is reported with.
    explicit FrameBuilder(Value where) : where_(where) {
        emit_opcode(Opcode::FRAME);
        size_ = emit_byte(0);
    }
    // Takes a name into the next slot with the instruction that fills it.
    void take(Value name, Opcode op) {
        check_frame_slot(slot_, where_);
        tail_ = append_name(tail_, name);
        emit_opcode(op, static_cast<uint8_t>(slot_));
        ++slot_;
    }
    // Adds the body's defined names and writes the size.
    void close(Value body) {
        const unsigned size = slot_ + scan_defines(body, tail_);
        code_buffer[code_start + size_] = static_cast<uint8_t>(size);
    }

private:
    Value where_;
    uint16_t size_ = 0;
    unsigned slot_ = FRAME_FIRST_VARIABLE;
    Value tail_ = NIL;
};

}  // namespace

// The argument list: FRAME, one instruction per parameter moving its
// argument into its slot, ALAST unless a rest parameter takes what is left,
// and room for the body's defined names.
void compile_lambda_list(Value formals, Value body) {
    FrameBuilder frame(formals);
    for (; next_is_parameter(formals); formals = cdr(formals)) {
        if (!has_type(car(formals), NodeType::Symbol)) report_error_value("variable must be a symbol", car(formals));
        frame.take(car(formals), Opcode::MVARG);
    }
    if (has_type(formals, NodeType::Pair) && car(formals) == standard.optional_marker) {
        for (formals = cdr(formals); next_is_parameter(formals); formals = cdr(formals)) {
            if (!has_type(car(formals), NodeType::Symbol)) {
                report_error_value("#!optional variable must be a symbol", car(formals));
            }
            frame.take(car(formals), Opcode::MVOARG);
        }
    }
    bool rest = false;
    if (has_type(formals, NodeType::Pair) && car(formals) == standard.rest_marker) {
        formals = cdr(formals);
        if (!next_is_parameter(formals)) report_error_value("expecting the #!rest variable", formals);
        if (!has_type(car(formals), NodeType::Symbol)) {
            report_error_value("#!rest variable must be a symbol", car(formals));
        }
        frame.take(car(formals), Opcode::MVRARG);
        formals = cdr(formals);
        rest = true;
    }
    if (!rest && has_type(formals, NodeType::Symbol)) {
        frame.take(formals, Opcode::MVRARG);
        formals = NIL;
        rest = true;
    }
    if (!is_nil(formals)) report_error_value("bad argument list tail", formals);
    if (!rest) emit_opcode(Opcode::ALAST);
    frame.close(body);
}

// The frame of a LET-like form: one MVARG per binding name, ALAST, and room
// for the body's defined names.
void compile_binding_frame(Value bindings, Value body) {
    FrameBuilder frame(bindings);
    for (; has_type(bindings, NodeType::Pair) && !is_nil(car(bindings)); bindings = cdr(bindings)) {
        const Value binding = car(bindings);
        Value name = binding;
        if (has_type(binding, NodeType::Pair) && has_type(car(binding), NodeType::Symbol)) name = car(binding);
        if (!has_type(name, NodeType::Symbol)) report_error_value("invalid binding", binding);
        frame.take(name, Opcode::MVARG);
    }
    emit_opcode(Opcode::ALAST);
    frame.close(body);
}

// Appends the names that DEFINE forms at the top of a body define, after the
// cell tail, and returns how many there were.  A frame that would grow past
// what FRAME can make is reported at the definition that overflows it.
unsigned scan_defines(Value body, Value tail) {
    const unsigned slots = FRAME_FIRST_VARIABLE + list_length(frame_names(innermost_frame()), MAX_FRAME_SLOTS);
    unsigned d = 0;
    for (; has_type(body, NodeType::Pair); body = cdr(body)) {
        const Value form = car(body);
        if (!has_type(form, NodeType::Pair) || !is_symbol_named(car(form), "DEFINE") ||
            !has_type(cdr(form), NodeType::Pair)) {
            continue;
        }
        Value target = car(cdr(form));
        while (has_type(target, NodeType::Pair)) target = car(target);
        if (!has_type(target, NodeType::Symbol)) continue;
        check_frame_slot(slots + d, form);
        tail = append_name(tail, target);
        ++d;
    }
    return d;
}

// Starts a nested code object: a new compile-time frame and literal list,
// and the code after the parent's bytes so far.  Returns the parent's start.
uint16_t begin_code_object() {
    const Value frame = make_environment(1, innermost_frame());
    set_car(compile_context, frame);
    const Value literal_stack = cons(NIL, cdr(compile_context));
    set_cdr(compile_context, literal_stack);
    const uint16_t saved = code_start;
    code_start = code_length;
    return saved;
}

// Ends a nested code object: back to the parent's frame, literals and bytes.
void end_code_object(uint16_t saved) {
    set_car(compile_context, cdr(innermost_frame()));
    set_cdr(compile_context, cdr(cdr(compile_context)));
    code_length = code_start;
    code_start = saved;
}

// The code object of the bytes and literals compiled since the current one
// began, with the innermost frame's names.
Value make_code_object(Value name) {
    StackRoot kept_name(name);
    const unsigned n = list_length(current_literals(), MAX_LITERALS);
    const StackRoot code(make_code(CODE_FIRST_LITERAL + n));
    const uint16_t length = static_cast<uint16_t>(code_length - code_start);
    const Value text = make_string(length);
    std::memcpy(string_bytes(text), code_buffer + code_start, length);
    vector_set(code.get(), CODE_BYTECODE, text);
    vector_set(code.get(), CODE_NAME, kept_name.get());
    vector_set(code.get(), CODE_VARIABLES, frame_names(innermost_frame()));
    unsigned i = CODE_FIRST_LITERAL;
    for (Value p = current_literals(); has_type(p, NodeType::Pair); p = cdr(p)) vector_set(code.get(), i++, car(p));
#if TOLVANE_TESTING
    if (const std::string fault = code_stack_discipline_fault(code.get()); !fault.empty()) {
        stack_discipline_broken(fault.c_str());
    }
#endif
    return code.get();
}

// The depth and slot of the frame variable the symbol names, searching out
// from the innermost frame through the run-time environment.
std::optional<VariableLocation> lookup_variable(Value symbol) {
    unsigned depth = 0;
    for (Value frame = innermost_frame(); has_type(frame, NodeType::Environment); frame = cdr(frame), ++depth) {
        unsigned slot = FRAME_FIRST_VARIABLE;
        for (Value p = frame_names(frame); has_type(p, NodeType::Pair); p = cdr(p), ++slot) {
            if (car(p) != symbol) continue;
            if (depth > MAX_FRAME_DEPTH || slot >= MAX_FRAME_SLOTS) {
                report_error_value("variable nested too deeply", symbol);
            }
            return VariableLocation{static_cast<uint8_t>(depth), static_cast<uint8_t>(slot)};
        }
    }
    return std::nullopt;
}

// The slot of the symbol in the innermost frame only.
std::optional<uint8_t> lookup_local(Value symbol) {
    unsigned slot = FRAME_FIRST_VARIABLE;
    for (Value p = frame_names(innermost_frame()); has_type(p, NodeType::Pair); p = cdr(p), ++slot) {
        if (car(p) == symbol && slot < MAX_FRAME_SLOTS) return static_cast<uint8_t>(slot);
    }
    return std::nullopt;
}

// The literal index of a value in the current code object, shared with an
// EQUAL? literal already there, else appended.
uint8_t literal_index(Value value) {
    unsigned index = CODE_FIRST_LITERAL;
    Value last = NIL;
    for (Value p = current_literals(); has_type(p, NodeType::Pair); p = cdr(p), ++index) {
        if (equal_values(car(p), value)) return static_cast<uint8_t>(index);
        last = p;
    }
    if (index - CODE_FIRST_LITERAL >= MAX_LITERALS) report_error_value("too many literals", value);
    const Value cell = cons(value, NIL);  // last is reachable from the context
    if (is_nil(last)) {
        set_car(cdr(compile_context), cell);
    } else {
        set_cdr(last, cell);
    }
    return static_cast<uint8_t>(index);
}

// One byte at the end of the buffer; returns its offset in the current code.
uint16_t emit_byte(uint8_t byte) {
    if (code_length >= CODE_BUFFER_BYTES) report_abort("insufficient code space");
    code_buffer[code_length] = byte;
    return static_cast<uint16_t>(code_length++ - code_start);
}

// A 16-bit operand, high byte first; returns the offset of the high byte.
uint16_t emit_address(uint16_t value) {
    const uint16_t offset = emit_byte(static_cast<uint8_t>(value >> 8));
    emit_byte(static_cast<uint8_t>(value & 0xFF));
    return offset;
}

// Resolves every placeholder of a chain to the current offset.
void patch_chain(uint16_t link) {
    const uint16_t here = static_cast<uint16_t>(code_length - code_start);
    while (link != 0) {
        uint8_t* operand = code_buffer + code_start + link;
        const uint16_t next = static_cast<uint16_t>(operand[0] << 8 | operand[1]);
        operand[0] = static_cast<uint8_t>(here >> 8);
        operand[1] = static_cast<uint8_t>(here & 0xFF);
        link = next;
    }
}

// RETURN in tail position; nothing when the value is used by what follows.
void finish(ResultUse use) {
    if (use == ResultUse::Return) emit_opcode(Opcode::RETURN);
}

}  // namespace tolvane
