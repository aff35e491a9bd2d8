#include "builtins/classes.h"

#include "builtins/port_io.h"
#include "compiler/compiler.h"
#include "core/arguments.h"
#include "core/standard_symbols.h"
#include "memory/constructors.h"
#include "memory/cycle_guard.h"
#include "objects/classes.h"
#include "objects/message.h"
#include "syntax/printer.h"
#include "symbols/obarray.h"

namespace tolvane {

namespace {

// A class's class-variable environment: an Environment, or the empty list
// for Object and Class.
Value class_variables(Value c) {
    const Value cvars = vector_ref(c, CLASS_CVARS);
    if (!is_nil(cvars) && !has_type(cvars, NodeType::Environment)) incorrect_type(cvars);
    return cvars;
}

// The number of Pairs of a list, which a program may have made circular.
uint32_t pair_count(Value list) {
    uint32_t n = 0;
    CycleGuard<> guard(list);
    for (; has_type(list, NodeType::Pair); list = cdr(list), ++n) guard.step(list);
    return n;
}

// An argument fetched and kept on the stack, under the arguments still to
// be fetched, until the built-in ends.
struct KeptArgument : StackRoot {
    explicit KeptArgument(Value v) : StackRoot(v, static_cast<uint32_t>(vm.argc)) {}
};

}  // namespace

// The receiver is the object of the nearest method link out from the
// caller's environment; the lookup starts above the class that defined the
// running method, which is slot 1 of the method's class-variable frame.
Transfer builtin_send_super() {
    const Value selector = arg_typed(NodeType::Symbol);
    Value link = vm.env;
    CycleGuard<> guard(link);
    for (; has_type(link, NodeType::Environment) || has_type(link, NodeType::Pair); link = cdr(link)) {
        guard.step(link);
        if (has_type(link, NodeType::Pair) && has_type(car(link), NodeType::Object)) break;
    }
    // A method of Object or Class has no class-variable frame to start from.
    if (!has_type(link, NodeType::Pair) || is_nil(cdr(link))) report_error_value("not in a method", selector);
    const Value cvars = cdr(link);
    if (!has_type(cvars, NodeType::Environment) || !has_type(car(cvars), NodeType::Vector) ||
        vector_size(car(cvars)) <= CVARS_CLASS) {
        incorrect_type(cvars);
    }
    const Value defining = checked_class(vector_ref(car(cvars), CVARS_CLASS));
    return send_message_from(class_superclass(defining), car(link), selector);
}

// The new instance's ISNEW gets the arguments left after the class, and
// its value is NEW's.
Transfer builtin_class_new() {
    const Value c = arg_typed(NodeType::Object);
    const uint32_t m = instance_count(c);
    vm.val = make_object(c, m);
    return send_message(vm.val, standard.isnew);
}

// Gives a class made by NEW its variables and superclass.  Everything the
// class will hold is checked before the class is changed.
Value builtin_class_isnew() {
    const KeptArgument k(checked_class(arg_typed(NodeType::Object)));
    const KeptArgument ivars(arg_list());
    const KeptArgument cvar_names(arg_optional() ? arg_list() : NIL);
    const KeptArgument super(arg_optional() ? arg_typed(NodeType::Object) : standard.object_class);
    arg_last();
    const uint32_t inherited = instance_count(super.get());
    const Value super_cvars = class_variables(super.get());
    const uint32_t h = pair_count(ivars.get());

    const StackRoot copied(copy_append(cvar_names.get(), NIL));
    const StackRoot names(cons(intern("%%CLASS"), copied.get()));
    const StackRoot env(make_environment(pair_count(names.get()) + 1, super_cvars));
    vector_set(car(env.get()), FRAME_NAMES, names.get());
    vector_set(car(env.get()), CVARS_CLASS, k.get());
    const Value all_ivars = copy_append(vector_ref(super.get(), CLASS_IVARS), ivars.get());
    vector_set(k.get(), CLASS_IVARS, all_ivars);
    vector_set(k.get(), CLASS_CVARS, env.get());
    vector_set(k.get(), CLASS_SUPERCLASS, super.get());
    vector_set(k.get(), CLASS_IVARCNT, make_fixnum(static_cast<int32_t>(h)));
    const Value total = make_fixnum(static_cast<int32_t>(h + inherited));
    vector_set(k.get(), CLASS_IVARTOTAL, total);
    return k.get();
}

// Compiles the body as a procedure of SELF and the formals, in the scope of
// the class's instance variables (one frame named by IVARS) and, beyond
// them, its class variables.  The entry is made only once the body has
// compiled: a failed ANSWER leaves the class as it was.
Value builtin_class_answer() {
    const KeptArgument k(checked_class(arg_typed(NodeType::Object)));
    const KeptArgument selector(arg_typed(NodeType::Symbol));
    const KeptArgument formals(arg_next());
    const KeptArgument body(arg_list());
    arg_last();
    const Value cvars = class_variables(k.get());
    // A circular name list would keep the compiler's lookups going for ever.
    pair_count(vector_ref(k.get(), CLASS_IVARS));
    const StackRoot params(cons(standard.self, formals.get()));
    const StackRoot scope(make_environment(1, cvars));
    vector_set(car(scope.get()), FRAME_NAMES, vector_ref(k.get(), CLASS_IVARS));
    const StackRoot code(compile_function(selector.get(), params.get(), body.get(), scope.get()));
    const StackRoot entry(find_message_entry(k.get(), selector.get()));
    const Value method = make_method(code.get(), vector_ref(k.get(), CLASS_CVARS));
    set_cdr(entry.get(), method);
    return k.get();
}

// The ISNEW every class inherits: it takes no arguments.
Value builtin_object_isnew() {
    const Value o = arg_typed(NodeType::Object);
    arg_last();
    return o;
}

Value builtin_object_class() {
    const Value o = arg_typed(NodeType::Object);
    arg_last();
    return class_of(o);
}

// Each instance variable on a line of its own, named from IVARS after
// %%CLASS; the class's count and names are checked against the object
// before anything is printed.
Value builtin_object_show() {
    const Value o = arg_typed(NodeType::Object);
    const Value port = arg_optional_port(PortOutput);
    arg_last();
    const Value c = checked_class(class_of(o));
    const uint32_t total = instance_count(c);
    if (vector_size(o) < total + 2) {
        report_error_value("bad value for instance variable count", vector_ref(c, CLASS_IVARTOTAL));
    }
    const Value ivars = vector_ref(c, CLASS_IVARS);
    if (!has_type(ivars, NodeType::Pair) || pair_count(cdr(ivars)) < total) incorrect_type(ivars);
    check_port_open(port);
    print_text(port, "Object is ");
    print_value(port, o, PrintMode::Write);
    print_text(port, ", Class is ");
    print_value(port, c, PrintMode::Write);
    print_newline(port);
    Value names = cdr(ivars);
    for (uint32_t i = 2; i < total + 2; ++i, names = cdr(names)) {
        print_text(port, "  ");
        print_value(port, car(names), PrintMode::Write);
        print_text(port, " = ");
        print_value(port, vector_ref(o, i), PrintMode::Write);
        print_newline(port);
    }
    return o;
}

}  // namespace tolvane
