#include "compiler/special_forms.h"

#include <cstring>

#include "core/errors.h"
#include "core/registers.h"
#include "memory/constructors.h"
#include "symbols/obarray.h"

namespace tolvane {

namespace {

bool is_symbol(Value v) { return has_type(v, NodeType::Symbol); }

// The arguments of a LET-like form must begin with a binding list.
void check_binding_list(Value arguments) {
    if (!is_pair(arguments) || !(is_nil(car(arguments)) || is_pair(car(arguments)))) {
        report_error_value("expecting binding list", arguments);
    }
}

// The number of bindings of a LET-like form, which become the arguments
// of one call and the variables of one frame.
unsigned binding_count(Value bindings) {
    const unsigned n = list_length(bindings, MAX_FRAME_SLOTS);
    if (n >= MAX_FRAME_SLOTS) report_error_value("too many variables", bindings);
    return n;
}

// Pushes the initial value of a binding: its second element, or NIL for a
// bare name and anything else.
void push_initial_value(Value binding) {
    if (is_pair(binding) && is_pair(cdr(binding))) {
        compile_expr(car(cdr(binding)), ResultUse::Continue);
    } else {
        emit_opcode(Opcode::NIL);
    }
    emit_opcode(Opcode::PUSH);
}

// Emits LIT of a finished nested code object and CLOSE.
void emit_closure(Value code) {
    emit_opcode(Opcode::LIT, literal_index(code));
    emit_opcode(Opcode::CLOSE);
}

// Finishes a nested code object begun at saved and, in the enclosing code,
// makes a closure of it and calls it with n arguments.
void call_nested_code(uint16_t saved, unsigned n) {
    const StackRoot code(make_code_object(NIL));
    end_code_object(saved);
    emit_closure(code.get());
    emit_opcode(Opcode::CALL, static_cast<uint8_t>(n));
}

// (QUOTE datum)
void compile_quote(Value arguments, ResultUse use) {
    if (!is_pair(arguments)) report_error_value("expecting quoted expression", arguments);
    compile_constant(car(arguments), use);
}

// (LAMBDA formals . body)
void compile_lambda_form(Value arguments, ResultUse use) {
    if (!is_pair(arguments)) report_error_value("expecting argument list", arguments);
    compile_lambda(NIL, car(arguments), cdr(arguments));
    finish(use);
}

// (DELAY expression): a promise of a code object of no variables.
void compile_delay(Value arguments, ResultUse use) {
    if (!is_pair(arguments)) report_error_value("expecting delay expression", arguments);
    const uint16_t saved = begin_code_object();
    emit_opcode(Opcode::FRAME, 1);
    compile_expr(car(arguments), ResultUse::Return);
    const StackRoot code(make_code_object(NIL));
    end_code_object(saved);
    emit_opcode(Opcode::LIT, literal_index(code.get()));
    emit_opcode(Opcode::DELAY);
    finish(use);
}

// A plain LET whose arguments are (bindings . body): the initial values
// pushed last first, then a call of a closure whose frame binds them.  For a
// named LET, loop_name is the variable of the enclosing frame that receives
// the closure before it is called.
void compile_plain_let(Value arguments, ResultUse use, Value loop_name) {
    check_binding_list(arguments);
    const Value bindings = car(arguments);
    const Value body = cdr(arguments);
    const unsigned n = binding_count(bindings);
    const uint16_t save = save_if_needed(use);
    for (unsigned i = n; i > 0; --i) push_initial_value(list_element(bindings, i - 1));
    const uint16_t saved = begin_code_object();
    compile_binding_frame(bindings, body);
    compile_body(body, ResultUse::Return);
    const StackRoot code(make_code_object(NIL));
    end_code_object(saved);
    emit_closure(code.get());
    if (!is_nil(loop_name)) {
        if (const std::optional<VariableLocation> where = lookup_variable(loop_name)) {
            emit_variable(Opcode::ESET, *where);
        }
    }
    emit_opcode(Opcode::CALL, static_cast<uint8_t>(n));
    patch_chain(save);
}

// (LET name bindings . body): an outer procedure whose frame holds the loop
// procedure under the name, so that the initial values and the loop body
// both see it.
void compile_named_let(Value arguments, ResultUse use) {
    const Value name = car(arguments);
    const uint16_t save = save_if_needed(use);
    const uint16_t saved = begin_code_object();
    const Value names = cons(name, NIL);
    vector_set(car(car(compile_context)), FRAME_NAMES, names);
    emit_opcode(Opcode::FRAME, 2);
    compile_plain_let(cdr(arguments), ResultUse::Return, name);
    call_nested_code(saved, 1);
    patch_chain(save);
}

// (LET bindings . body) and (LET name bindings . body)
void compile_let(Value arguments, ResultUse use) {
    if (is_pair(arguments) && is_symbol(car(arguments))) {
        compile_named_let(arguments, use);
    } else {
        compile_plain_let(arguments, use, NIL);
    }
}

// One binding of a LET* and, inside its code object, the bindings after it;
// the body sits in the innermost frame.
void compile_let_star_binding(Value bindings, Value body) {
    const NestingGuard level;
    const Value binding = car(bindings);
    const Value rest = cdr(bindings);
    push_initial_value(binding);
    const uint16_t saved = begin_code_object();
    {
        const StackRoot single(cons(binding, NIL));
        compile_binding_frame(single.get(), is_pair(rest) ? NIL : body);
    }
    if (is_pair(rest)) {
        compile_let_star_binding(rest, body);
    } else {
        compile_body(body, ResultUse::Return);
    }
    call_nested_code(saved, 1);
}

// (LET* bindings . body): one frame per binding, each inside the last.
void compile_let_star(Value arguments, ResultUse use) {
    check_binding_list(arguments);
    const Value bindings = car(arguments);
    if (!is_pair(bindings)) {
        compile_body(cdr(arguments), use);
        return;
    }
    const uint16_t save = save_if_needed(use);
    compile_let_star_binding(bindings, cdr(arguments));
    patch_chain(save);
}

// (LETREC bindings . body): the variables exist, as NIL, before any initial
// value is computed, and each value is assigned inside the new frame.
void compile_letrec(Value arguments, ResultUse use) {
    check_binding_list(arguments);
    const Value bindings = car(arguments);
    const Value body = cdr(arguments);
    const unsigned n = binding_count(bindings);
    const uint16_t save = save_if_needed(use);
    if (n > 0) emit_opcode(Opcode::NIL);
    for (unsigned i = 0; i < n; ++i) emit_opcode(Opcode::PUSH);
    const uint16_t saved = begin_code_object();
    compile_binding_frame(bindings, body);
    for (Value p = bindings; is_pair(p); p = cdr(p)) {
        const Value binding = car(p);
        if (!is_pair(binding) || !is_pair(cdr(binding))) continue;
        compile_expr(car(cdr(binding)), ResultUse::Continue);
        const std::optional<VariableLocation> where = lookup_variable(car(binding));
        if (!where) report_error_value("compiler error -- can't find", car(binding));
        emit_variable(Opcode::ESET, *where);
    }
    compile_body(body, ResultUse::Return);
    call_nested_code(saved, n);
    patch_chain(save);
}

// Rewrites the DEFINE arguments ((f . formals) . rest) kept in form into
// (f (LAMBDA formals . rest)): one level of a procedure template per pass.
void rewrite_template(StackRoot& form) {
    StackRoot lambda_symbol(intern("LAMBDA"));
    const Value target = car(form.get());
    StackRoot value(cons(cdr(target), cdr(form.get())));
    value.set(cons(lambda_symbol.get(), value.get()));
    value.set(cons(value.get(), NIL));
    form.set(cons(car(car(form.get())), value.get()));
}

// (DEFINE target . rest): assigns the innermost frame's variable of that
// name when it has one, else the global; the value is the symbol.
void compile_define(Value arguments, ResultUse use) {
    if (!is_pair(arguments)) report_error_value("expecting symbol or function template", arguments);
    StackRoot form(arguments);
    unsigned passes = 0;
    while (is_pair(car(form.get()))) {
        if (++passes > MAX_NESTING) report_abort("value stack overflow");
        rewrite_template(form);
    }
    const Value target = car(form.get());
    const Value rest = cdr(form.get());
    if (!is_symbol(target)) report_error_value("expecting a symbol", target);
    if (is_pair(rest) && is_pair(car(rest)) && is_symbol_named(car(car(rest)), "LAMBDA")) {
        const Value lambda_arguments = cdr(car(rest));
        if (!is_pair(lambda_arguments)) report_error_value("expecting argument list", lambda_arguments);
        compile_lambda(target, car(lambda_arguments), cdr(lambda_arguments));
    } else {
        compile_body(rest, ResultUse::Continue);
    }
    if (const std::optional<uint8_t> slot = lookup_local(target)) {
        emit_variable(Opcode::ESET, VariableLocation{0, *slot});
    } else {
        emit_opcode(Opcode::GSET, literal_index(target));
    }
    compile_constant(target, use);
}

// The value expression of a SET!, which must be there.
void compile_assigned_value(Value after_target) {
    if (!is_pair(after_target)) report_error_value("expecting value expression", after_target);
    compile_expr(car(after_target), ResultUse::Continue);
}

// (SET! symbol value) and (SET! (ACCESS symbol environment) value)
void compile_set(Value arguments, ResultUse use) {
    if (!is_pair(arguments) || !(is_symbol(car(arguments)) || is_pair(car(arguments)))) {
        report_error_value("expecting symbol or ACCESS form", arguments);
    }
    const Value target = car(arguments);
    if (is_symbol(target)) {
        compile_assigned_value(cdr(arguments));
        if (const std::optional<VariableLocation> where = lookup_variable(target)) {
            emit_variable(Opcode::ESET, *where);
        } else {
            emit_opcode(Opcode::GSET, literal_index(target));
        }
    } else {
        if (!is_symbol_named(car(target), "ACCESS")) report_error_value("expecting an ACCESS form", target);
        const Value access = cdr(target);
        if (!is_pair(access) || !is_symbol(car(access))) report_error_value("expecting symbol", access);
        if (!is_pair(cdr(access))) report_error_value("expecting environment expression", cdr(access));
        compile_expr(car(cdr(access)), ResultUse::Continue);
        emit_opcode(Opcode::PUSH);
        compile_assigned_value(cdr(arguments));
        emit_opcode(Opcode::ASET, literal_index(car(access)));
    }
    finish(use);
}

// (IF test then else), the else part optional.
void compile_if(Value arguments, ResultUse use) {
    if (!is_pair(arguments)) report_error_value("expecting test expression", arguments);
    compile_expr(car(arguments), ResultUse::Continue);
    const uint16_t on_false = emit_branch(Opcode::BRF);
    const Value branches = cdr(arguments);
    if (!is_pair(branches)) report_error_value("expecting then clause", branches);
    if (!is_pair(cdr(branches))) {
        compile_expr(car(branches), use);
        patch_chain(on_false);
        finish(use);
        return;
    }
    compile_expr(car(branches), use);
    uint16_t past_else = 0;
    if (use == ResultUse::Continue) past_else = emit_branch(Opcode::BR);
    patch_chain(on_false);
    compile_expr(car(cdr(branches)), use);
    patch_chain(past_else);
}

// (COND (test . body) ...): the first clause whose test is true gives the
// value, its body's or, for an empty body, the test's own.
void compile_cond(Value arguments, ResultUse use) {
    uint16_t exits = 0;
    for (Value clauses = arguments; is_pair(clauses); clauses = cdr(clauses)) {
        const Value clause = car(clauses);
        if (!is_pair(clause)) report_error_value("expecting a cond clause", clauses);
        compile_expr(car(clause), ResultUse::Continue);
        const uint16_t next = emit_branch(Opcode::BRF);
        if (is_pair(cdr(clause))) {
            compile_body(cdr(clause), use);
        } else {
            finish(use);
        }
        if (use == ResultUse::Continue) exits = emit_branch(Opcode::BR, exits);
        patch_chain(next);
    }
    if (!is_pair(arguments)) emit_opcode(Opcode::NIL);
    patch_chain(exits);
    finish(use);
}

// AND and OR: every expression but the last branches out to the end when
// its value decides the form; empty, the form is its identity value.
void compile_junction(Value arguments, ResultUse use, Opcode branch, Opcode empty) {
    if (!is_pair(arguments)) {
        emit_opcode(empty);
    } else {
        uint16_t exits = 0;
        for (; is_pair(arguments); arguments = cdr(arguments)) {
            if (is_nil(cdr(arguments))) {
                compile_expr(car(arguments), use);
            } else {
                compile_expr(car(arguments), ResultUse::Continue);
                exits = emit_branch(branch, exits);
            }
        }
        patch_chain(exits);
    }
    finish(use);
}

// (AND expression ...)
void compile_and(Value arguments, ResultUse use) { compile_junction(arguments, use, Opcode::BRF, Opcode::T); }

// (OR expression ...)
void compile_or(Value arguments, ResultUse use) { compile_junction(arguments, use, Opcode::BRT, Opcode::NIL); }

// (BEGIN expression ...) and (SEQUENCE expression ...)
void compile_begin(Value arguments, ResultUse use) { compile_body(arguments, use); }

// (WHILE test body ...): the test at the bottom, entered by a branch.
void compile_while(Value arguments, ResultUse use) {
    if (!is_pair(arguments)) report_error_value("expecting test expression", arguments);
    const uint16_t to_test = emit_branch(Opcode::BR);
    const uint16_t top = static_cast<uint16_t>(code_length - code_start);
    compile_body(cdr(arguments), ResultUse::Continue);
    patch_chain(to_test);
    compile_expr(car(arguments), ResultUse::Continue);
    emit_opcode(Opcode::BRT);
    emit_address(top);
    finish(use);
}

// (ACCESS symbol environment): the variable of that name found in the
// environment at run time.
void compile_access(Value arguments, ResultUse use) {
    if (!is_pair(arguments) || !is_symbol(car(arguments))) report_error_value("expecting symbol", arguments);
    if (!is_pair(cdr(arguments))) report_error_value("expecting environment expression", cdr(arguments));
    compile_expr(car(cdr(arguments)), ResultUse::Continue);
    emit_opcode(Opcode::AREF, literal_index(car(arguments)));
    finish(use);
}

}  // namespace

// The special forms and their handlers, searched in this order.
const SpecialFormEntry special_form_table[SPECIAL_FORM_COUNT] = {
    {"QUOTE", compile_quote},
    {"LAMBDA", compile_lambda_form},
    {"DELAY", compile_delay},
    {"LET", compile_let},
    {"LET*", compile_let_star},
    {"LETREC", compile_letrec},
    {"DEFINE", compile_define},
    {"SET!", compile_set},
    {"IF", compile_if},
    {"COND", compile_cond},
    {"BEGIN", compile_begin},
    {"SEQUENCE", compile_begin},
    {"AND", compile_and},
    {"OR", compile_or},
    {"WHILE", compile_while},
    {"ACCESS", compile_access},
};

// The inline primitive of that print name, or nullptr.
const IntegrableEntry* find_integrable(const char* name) {
    for (const IntegrableEntry& entry : integrable_table) {
        if (std::strcmp(entry.name, name) == 0) return &entry;
    }
    return nullptr;
}

// The special form of that print name, or nullptr.
const SpecialFormEntry* find_special_form(const char* name) {
    for (const SpecialFormEntry& entry : special_form_table) {
        if (std::strcmp(entry.name, name) == 0) return &entry;
    }
    return nullptr;
}

}  // namespace tolvane
