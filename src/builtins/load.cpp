#include "builtins/load.h"

#include "builtins/port_open.h"
#include "builtins/private_entries.h"
#include "core/arguments.h"
#include "core/standard_symbols.h"
#include "host/character_stream.h"
#include "syntax/printer.h"
#include "syntax/reader.h"

namespace tolvane {

// One expression of the file in the port in vm.val, evaluated under a frame
// of %LOAD1 that holds the port and the print flag; at the end of the file
// the file is closed and the result is #T.
Transfer load_step(Value print_flag) {
    Value expression;
    if (!read_expression(vm.val, expression)) {
        close_port_file(vm.val);
        vm.val = standard.true_symbol;
        return Transfer::Return;
    }
    check_stack_room(5);
    push_unchecked(vm.val);
    push_unchecked(print_flag);
    push_unchecked(standard.load1);
    push_unchecked(vm.env);
    push_unchecked(expression);
    vm.val = standard_value(standard.eval);
    vm.argc = 1;
    return Transfer::Apply;
}

namespace {

Transfer load_file(Value print_flag) {
    vm.val = arg_typed(NodeType::String);
    arg_last();
    vm.val = open_port_file(vm.val, PortInput, "r");
    // A file that is not there loads nothing, silently (vm.val is the empty list).
    if (is_nil(vm.val)) return Transfer::Return;
    return load_step(print_flag);
}

}  // namespace

Transfer builtin_load() { return load_file(NIL); }

Transfer builtin_load_noisily() { return load_file(standard.true_symbol); }

Transfer builtin_load1() {
    check_private_entries(BUILTIN_LOAD1);
    const Value print_flag = pop_value();
    if (!is_nil(print_flag)) {
        const Value out = default_port(standard.standard_output);
        print_value(out, vm.val, PrintMode::Write);
        print_newline(out);
    }
    vm.val = pop_value();
    return load_step(print_flag);
}

}  // namespace tolvane
