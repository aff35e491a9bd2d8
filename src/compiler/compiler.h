// The one-pass compiler: a datum as the reader made it becomes a code object.
//
// Bytes are appended to one static buffer as the expression is walked; a
// nested code object (a lambda, a DELAY or LET body) is compiled directly
// after its parent's bytes so far and copied out when it is finished.
// Forward branches are patch chains threaded through their own operand bytes.
//
// The compile-time state that the collector must see hangs from
// compile_context, a pair kept on the value stack for the whole compilation:
// its car is the compile-time environment (frames shaped like run-time
// frames, names in slot 0) and its cdr the literal stack (the literal list of
// the code object being compiled first, then its parent's, and so on).
#pragma once

#include <cstdint>
#include <optional>

#include "compiler/opcodes.h"
#include "memory/value.h"

namespace tolvane {

// Where the value of an expression goes: returned (tail position) or left in
// vm.val for the code that follows.
enum class ResultUse : uint8_t { Return, Continue };

inline constexpr uint16_t CODE_BUFFER_BYTES = 4000;
// What the one-byte operands can name.
inline constexpr unsigned MAX_LITERALS = 253;
inline constexpr unsigned MAX_CALL_ARGUMENTS = 255;
inline constexpr unsigned MAX_FRAME_SLOTS = 255;
inline constexpr unsigned MAX_FRAME_DEPTH = 255;
// How deeply expressions may nest before the compiler refuses them, so that
// its recursion stays well inside the host stack: a level takes up to 256
// bytes of it in an optimised build and up to 2.6 KB under the address
// sanitizer.  The code buffer stops most nestings before this anyway.  The
// compiler's nesting is a stack like any other, and running out of it is
// the abort "value stack overflow", which always returns to the top level.
inline constexpr unsigned MAX_NESTING = 1000;

extern uint8_t code_buffer[CODE_BUFFER_BYTES];
extern uint16_t code_length;
extern uint16_t code_start;
extern Value compile_context;

// A frame variable as EREF and ESET address it.
struct VariableLocation {
    uint8_t depth;
    uint8_t slot;
};

// Compiles an expression in the environment (NIL for the global one) into a
// code object without name or variables.
Value compile_expression(Value expression, Value environment);
// Compiles a procedure of the formals whose body runs in tail position, in a
// frame hung from the environment.
Value compile_function(Value name, Value formals, Value body, Value environment);

void compile_expr(Value expr, ResultUse use);
void compile_body(Value list, ResultUse use);
void compile_constant(Value value, ResultUse use);
void compile_variable(Value symbol, ResultUse use);
void compile_call(Value form, ResultUse use);
void compile_lambda(Value name, Value formals, Value body);
void compile_lambda_list(Value formals, Value body);
void compile_binding_frame(Value bindings, Value body);
unsigned scan_defines(Value body, Value tail);

uint16_t begin_code_object();
void end_code_object(uint16_t saved);
Value make_code_object(Value name);

std::optional<VariableLocation> lookup_variable(Value symbol);
std::optional<uint8_t> lookup_local(Value symbol);
uint8_t literal_index(Value value);

uint16_t emit_byte(uint8_t byte);
uint16_t emit_address(uint16_t value);
void patch_chain(uint16_t link);
void finish(ResultUse use);

// An opcode alone, or with its one operand byte.
inline uint16_t emit_opcode(Opcode op) { return emit_byte(static_cast<uint8_t>(op)); }
inline void emit_opcode(Opcode op, uint8_t operand) {
    emit_opcode(op);
    emit_byte(operand);
}
// A variable instruction (EREF, ESET) for a frame variable.
inline void emit_variable(Opcode op, VariableLocation where) {
    emit_opcode(op, where.depth);
    emit_byte(where.slot);
}
// A branch whose address is not known yet; its placeholder joins the chain
// whose last placeholder is at link (0 starts a new chain).  Returns the
// placeholder's offset, the chain's new link.
inline uint16_t emit_branch(Opcode op, uint16_t link = 0) {
    emit_opcode(op);
    return emit_address(link);
}
// A SAVE whose return address is patched after the call, when the value is
// to be used by code that follows; 0 (no SAVE) in tail position.
inline uint16_t save_if_needed(ResultUse use) {
    return use == ResultUse::Continue ? emit_branch(Opcode::SAVE) : 0;
}

// Keeps the compiler's recursion bounded: every level of nesting holds one,
// and one too many is the abort "value stack overflow".
class NestingGuard {
public:
    NestingGuard();
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;
    ~NestingGuard();
};

// Count of proper elements of a list (a non-list tail is not counted),
// stopping early once it passes the limit.
unsigned list_length(Value list, unsigned limit);
// Element i of a list known to have more than i elements.
Value list_element(Value list, unsigned i);
// True when v is a symbol with that print name.
bool is_symbol_named(Value v, const char* name);

}  // namespace tolvane
