#include "driver/workspace.h"

#include <cstring>
#include <initializer_list>
#include <string>

#include "compiler/assembler.h"
#include "compiler/opcodes.h"
#include "core/builtin_table.h"
#include "core/registers.h"
#include "core/standard_symbols.h"
#include "host/host_file.h"
#include "memory/constructors.h"
#include "memory/memory.h"
#include "objects/classes.h"
#include "symbols/obarray.h"

namespace tolvane {

namespace {

void bind(Value symbol, Value value) { vector_set(symbol, 0, value); }

void bind(const char* name, Value value) {
    StackRoot keep(value);
    bind(intern(name), keep.get());
}

// One element of a hand-assembled code object: a symbol by name, a string,
// or the empty list.
struct Element {
    enum Kind { SYMBOL, STRING, EMPTY, NAME_LIST } kind;
    const char* text;
};

// Assembles a procedure as the start-up code needs it: a code object whose
// element 1 names it, the bytecode written last, bound to its name as a
// closure over the global environment.
void assemble_procedure(const char* name, const Assembly& assembly, std::initializer_list<Element> elements) {
    const std::string bytes = finish(assembly);
    const uint32_t size = static_cast<uint32_t>(2 + elements.size());
    StackRoot code(make_code(size));
    const Value text = make_string(static_cast<uint32_t>(bytes.size()));
    vector_set(code.get(), CODE_BYTECODE, text);
    vector_set(code.get(), CODE_NAME, intern(name));
    unsigned i = CODE_VARIABLES;
    for (const Element& e : elements) {
        Value v = NIL;
        switch (e.kind) {
        case Element::SYMBOL: v = intern(e.text); break;
        case Element::STRING: v = make_string_from(e.text); break;
        case Element::EMPTY: v = NIL; break;
        case Element::NAME_LIST: v = cons(intern(e.text), NIL); break;
        }
        vector_set(code.get(), i++, v);
    }
    std::memcpy(string_bytes(vector_ref(code.get(), CODE_BYTECODE)), bytes.data(), bytes.size());
    const Value closure = make_closure(code.get(), NIL);
    bind(vector_ref(code.get(), CODE_NAME), closure);
}

// Calls the procedure in the global variable at the literal index with the
// count arguments already pushed.
void call_global(Assembly& a, unsigned literal, unsigned count) {
    emit(a, Opcode::GREF, literal);
    emit(a, Opcode::CALL, count);
}

// (lambda (x) ((compile x))): compiles its argument in the global
// environment and tail-calls the result.
void assemble_eval() {
    Assembly a;
    const Label compiled = new_label(a);
    emit(a, Opcode::FRAME, 2);
    emit(a, Opcode::MVARG, 1);
    emit(a, Opcode::ALAST);
    emit(a, Opcode::SAVE, compiled);
    emit(a, Opcode::EREF, 0, 1);
    emit(a, Opcode::PUSH);
    call_global(a, 3, 1);  // COMPILE
    place(a, compiled);
    emit(a, Opcode::CALL, 0);
    assemble_procedure("EVAL", a, {{Element::NAME_LIST, "X"}, {Element::SYMBOL, "COMPILE"}});
}

// The start of *INITIALIZE* and *TOPLEVEL*: a frame for no arguments, then
// the string literal 3 passed to the global at literal 4.
void assemble_call_with_string(Assembly& a) {
    const Label called = new_label(a);
    emit(a, Opcode::FRAME, 1);
    emit(a, Opcode::ALAST);
    emit(a, Opcode::SAVE, called);
    emit(a, Opcode::LIT, 3);
    emit(a, Opcode::PUSH);
    call_global(a, 4, 1);
    place(a, called);
}

// (load "tolvane.ini"), then the top level.
void assemble_initialize() {
    Assembly a;
    assemble_call_with_string(a);
    call_global(a, 5, 0);  // *TOPLEVEL*
    assemble_procedure("*INITIALIZE*", a,
                       {{Element::EMPTY, nullptr},
                        {Element::STRING, START_UP_FILE},
                        {Element::SYMBOL, "LOAD"},
                        {Element::SYMBOL, "*TOPLEVEL*"}});
}

// The prompt, then (write (eval (read))), then itself again: the return
// frames for after WRITE, EVAL and READ are pushed at once.
void assemble_toplevel() {
    Assembly a;
    assemble_call_with_string(a);
    const Label written = new_label(a), evaluated = new_label(a), read = new_label(a);
    emit(a, Opcode::SAVE, written);
    emit(a, Opcode::SAVE, evaluated);
    emit(a, Opcode::SAVE, read);
    call_global(a, 5, 0);  // READ
    place(a, read);
    emit(a, Opcode::PUSH);
    call_global(a, 6, 1);  // EVAL
    place(a, evaluated);
    emit(a, Opcode::PUSH);
    call_global(a, 7, 1);  // WRITE
    place(a, written);
    call_global(a, 8, 0);  // *TOPLEVEL*
    assemble_procedure("*TOPLEVEL*", a,
                       {{Element::EMPTY, nullptr},
                        {Element::STRING, "\n> "},
                        {Element::SYMBOL, "DISPLAY"},
                        {Element::SYMBOL, "READ"},
                        {Element::SYMBOL, "EVAL"},
                        {Element::SYMBOL, "WRITE"},
                        {Element::SYMBOL, "*TOPLEVEL*"}});
}

// EVAL, *INITIALIZE* and *TOPLEVEL*, byte for byte.
void assemble_start_up_procedures() {
    assemble_eval();
    assemble_initialize();
    assemble_toplevel();
}

}  // namespace

void bind_standard_symbols() {
    standard.eval = intern("EVAL");
    standard.true_symbol = intern("#T");
    standard.unbound = intern("*UNBOUND*");  // from here on new symbols are unbound
    standard.unassigned = intern("#!UNASSIGNED");
    standard.standard_input = intern("*STANDARD-INPUT*");
    standard.standard_output = intern("*STANDARD-OUTPUT*");
    standard.error_output = intern("*ERROR-OUTPUT*");
    standard.fixnum_format = intern("*FIXNUM-FORMAT*");
    standard.flonum_format = intern("*FLONUM-FORMAT*");
    standard.optional_marker = intern("#!OPTIONAL");
    standard.rest_marker = intern("#!REST");
    standard.open_paren = intern("(");
    standard.close_paren = intern(")");
    standard.dot = intern(".");
    standard.quote_mark = intern("'");
    standard.quote = intern("QUOTE");
    standard.initialize = intern("*INITIALIZE*");
    standard.toplevel = intern("*TOPLEVEL*");
    standard.error_handler = intern("*ERROR-HANDLER*");
    standard.unbound_handler = intern("*UNBOUND-HANDLER*");
    bind("ELSE", standard.true_symbol);
    standard.console_input = make_port(HOST_STDIN, PortInput);
    standard.console_output = make_port(HOST_STDOUT, PortOutput);
    standard.console_error = make_port(HOST_STDERR, PortOutput);
    bind(standard.standard_input, standard.console_input);
    bind(standard.standard_output, standard.console_output);
    bind(standard.error_output, standard.console_error);
    standard.upcase = intern("UPCASE");
    standard.downcase = intern("DOWNCASE");
    standard.print_case = intern("*PRINT-CASE*");
    standard.map1 = standard_value(intern("%MAP1"));
    standard.for_each1 = standard_value(intern("%FOR-EACH1"));
    standard.with_file1 = standard_value(intern("%WITH-FILE1"));
    standard.load1 = standard_value(intern("%LOAD1"));
    standard.force1 = standard_value(intern("%FORCE1"));
    standard.self = intern("SELF");
    standard.isnew = intern("ISNEW");
    standard.object_class = standard_value(intern("OBJECT"));
    standard.class_class = standard_value(intern("CLASS"));
}

// The whole initial heap, in this order: memory, the obarray, the canonical
// objects, the built-ins, the base classes, the aliases, the standard
// references, the settings and the start-up procedures.  Symbols made before the standard
// references are bound start with the empty list as their value.
void build_fresh_workspace(uint32_t stack_entries) {
    memory_init(stack_entries);
    standard = StandardSymbols{};
    create_obarray();
    standard.eof_object = cons(intern("**EOF**"), NIL);
    standard.default_object = cons(intern("**DEFAULT**"), NIL);
    bind("*ERROR-HANDLER*", NIL);
    bind("*UNBOUND-HANDLER*", NIL);
    for (uint16_t i = 0; i < BUILTIN_COUNT; ++i) register_builtin(builtin_table[i].name, builtin_kind(i), i, i);
    create_base_classes();
    bind("NOT", standard_value(intern("NULL?")));
    bind("PRIN1", standard_value(intern("WRITE")));
    bind("PRINC", standard_value(intern("DISPLAY")));
    bind_standard_symbols();
    bind(standard.true_symbol, standard.true_symbol);
    bind("T", standard.true_symbol);
    bind("NIL", NIL);
    bind(standard.print_case, standard.downcase);
    bind(standard.fixnum_format, make_string_from("%ld"));
    bind(standard.flonum_format, make_string_from("%.15g"));
    assemble_start_up_procedures();
}

}  // namespace tolvane
