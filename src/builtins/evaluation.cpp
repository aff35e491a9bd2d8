#include "builtins/evaluation.h"

#include "compiler/compiler.h"
#include "core/arguments.h"
#include "core/command_line.h"
#include "core/errors.h"
#include "core/standard_symbols.h"
#include "memory/constructors.h"
#include "syntax/error_report.h"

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
    // The further arguments, first on top, are written where they stand and
    // then all consumed.
    write_error_report("error: ", string_text(message), std::span(vm.sp, static_cast<size_t>(vm.argc)), vm.fun);
    vm.sp += vm.argc;
    vm.argc = 0;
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
