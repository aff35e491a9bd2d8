#include "driver/workspace.h"

#include <cstring>
#include <initializer_list>
#include <vector>

#include "compiler/opcodes.h"
#include "core/builtin_table.h"
#include "core/registers.h"
#include "core/standard_symbols.h"
#include "host/host_file.h"
#include "memory/constructors.h"
#include "memory/memory.h"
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

constexpr int op(Opcode o) { return static_cast<int>(o); }

// Assembles a procedure as the start-up code needs it: a code object whose
// element 1 names it, the bytecode written last, bound to its name as a
// closure over the global environment.
void assemble_procedure(const char* name, std::initializer_list<int> bytes, std::initializer_list<Element> elements) {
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
    uint8_t* out = string_bytes(vector_ref(code.get(), CODE_BYTECODE));
    for (int b : bytes) *out++ = static_cast<uint8_t>(b);
    const Value closure = make_closure(code.get(), NIL);
    bind(vector_ref(code.get(), CODE_NAME), closure);
}

// EVAL, *INITIALIZE* and *TOPLEVEL*, byte for byte.
void assemble_start_up_procedures() {
    const int FRAME = op(Opcode::FRAME), MVARG = op(Opcode::MVARG), ALAST = op(Opcode::ALAST),
              SAVE = op(Opcode::SAVE), EREF = op(Opcode::EREF), PUSH = op(Opcode::PUSH), GREF = op(Opcode::GREF),
              CALL = op(Opcode::CALL), LIT = op(Opcode::LIT);
    // (lambda (x) ((compile x))): compiles its argument in the global
    // environment and tail-calls the result.
    assemble_procedure("EVAL",
                       {FRAME, 2, MVARG, 1, ALAST, SAVE, 0, 16, EREF, 0, 1, PUSH, GREF, 3, CALL, 1, CALL, 0},
                       {{Element::NAME_LIST, "X"}, {Element::SYMBOL, "COMPILE"}});
    // (load "tolvane.ini"), then the top level.
    assemble_procedure("*INITIALIZE*", {FRAME, 1, ALAST, SAVE, 0, 13, LIT, 3, PUSH, GREF, 4, CALL, 1, GREF, 5, CALL, 0},
                       {{Element::EMPTY, nullptr},
                        {Element::STRING, "tolvane.ini"},
                        {Element::SYMBOL, "LOAD"},
                        {Element::SYMBOL, "*TOPLEVEL*"}});
    // The prompt, then (write (eval (read))), then itself again.
    assemble_procedure("*TOPLEVEL*",
                       {FRAME, 1, ALAST, SAVE, 0, 13, LIT, 3, PUSH, GREF, 4, CALL, 1, SAVE, 0, 36, SAVE, 0, 31,
                        SAVE, 0, 26, GREF, 5, CALL, 0, PUSH, GREF, 6, CALL, 1, PUSH, GREF, 7, CALL, 1, GREF, 8, CALL, 0},
                       {{Element::EMPTY, nullptr},
                        {Element::STRING, "\n> "},
                        {Element::SYMBOL, "DISPLAY"},
                        {Element::SYMBOL, "READ"},
                        {Element::SYMBOL, "EVAL"},
                        {Element::SYMBOL, "WRITE"},
                        {Element::SYMBOL, "*TOPLEVEL*"}});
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
// objects, the built-ins, the aliases, the standard references, the
// settings and the start-up procedures.  Symbols made before the standard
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
