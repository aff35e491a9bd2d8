#include "builtins/evaluation.h"

#include "compiler/compiler.h"
#include "core/arguments.h"
#include "core/errors.h"
#include "core/standard_symbols.h"
#include "driver/entry.h"
#include "host/character_stream.h"
#include "memory/constructors.h"

namespace tolvane {


// A closure that evaluates the expression in the environment (the global one
// when none is given) when it is called with no arguments.
Value builtin_compile() {
    vm.val = arg_next();
    const Value environment = arg_optional() ? arg_typed(NodeType::Environment) : NIL;
    arg_last();
    StackRoot keep(environment);
    const Value code = compile_expression(vm.val, keep.get());
    return make_closure(code, keep.get());
}

Value builtin_reset() {
    arg_last();
    throw TopLevelRestart{};
}

// A program's own error: "error: " and the message, each further argument on
// a line of its own, where it happened, then the error handler.
Value builtin_error() {
    const Value message = arg_typed(NodeType::String);
    write_error_text("error: ");
    write_error_text(string_text(message));
    write_error_text("\n");
    while (arg_optional()) {
        const Value v = arg_next();
        write_error_text("  ");
        write_error_value(v);
    }
    write_error_text("happened in: ");
    write_error_value(vm.fun);
    call_error_handler();
}

Value builtin_getarg() {
    const int16_t index = static_cast<int16_t>(fixnum_value(arg_typed(NodeType::Fixnum)));
    arg_last();
    if (index < 0 || index >= program_argument_count || program_arguments == nullptr) return NIL;
    return make_string_from(program_arguments[index]);
}

Value builtin_exit() {
    arg_last();
    normal_exit();
}

}  // namespace tolvane
