#include "builtins/evaluation.h"

#include "compiler/compiler.h"
#include "core/arguments.h"
#include "core/command_line.h"
#include "core/errors.h"
#include "core/standard_symbols.h"
#include "memory/constructors.h"
#include "syntax/error_report.h"

namespace tolvane {

namespace {

constexpr int32_t MAX_EXIT_STATUS = 255;

}  // namespace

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

// The status a shell sees: a fixnum from 0 to 255, or 0 when none is given.
Value builtin_exit() {
    int status = 0;
    if (arg_optional()) {
        const Value v = arg_next();
        if (!is_immediate(v) || fixnum_value(v) < 0 || fixnum_value(v) > MAX_EXIT_STATUS) incorrect_type(v);
        status = fixnum_value(v);
    }
    arg_last();
    normal_exit(status);
}

}  // namespace tolvane
