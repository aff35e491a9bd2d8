#include "builtins/load.h"

#include "builtins/arguments.h"
#include "driver/standard_symbols.h"
#include "host/host_file.h"
#include "memory/constructors.h"
#include "syntax/printer.h"
#include "syntax/reader.h"

namespace tolvane {

namespace {

// Reads the next expression from the port in vm.val and asks for EVAL to be
// applied to it, under a frame of %LOAD1 holding the port and the print
// flag; at the end of the file closes it and returns #T.
Transfer load_step(Value print_flag) {
    Value expression;
    if (!read_expression(vm.val, expression)) {
        host_close(port_file(vm.val));
        set_port_file(vm.val, NO_HOST_FILE);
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

Transfer load_file(Value print_flag) {
    vm.val = arg_typed(NodeType::String);
    arg_last();
    const Value port = make_port(NO_HOST_FILE, PortInput);
    const HostFile file = host_open_text(string_text(vm.val), "r");
    if (file == NO_HOST_FILE) {
        vm.val = NIL;  // a file that is not there loads nothing, silently
        return Transfer::Return;
    }
    set_port_file(port, file);
    vm.val = port;
    return load_step(print_flag);
}

}  // namespace

Transfer builtin_load() { return load_file(NIL); }

Transfer builtin_load_noisily() { return load_file(standard.true_symbol); }

Transfer builtin_load1() {
    const Value print_flag = pop_value();
    if (!is_nil(print_flag)) {
        const Value out = standard_value(standard.standard_output);
        print_value(out, vm.val, PrintMode::Write);
        print_newline(out);
    }
    vm.val = pop_value();
    return load_step(print_flag);
}

}  // namespace tolvane
