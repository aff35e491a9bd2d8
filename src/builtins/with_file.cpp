#include "builtins/control.h"
#include "builtins/port_open.h"
#include "builtins/private_entries.h"
#include "core/arguments.h"
#include "core/standard_symbols.h"

namespace tolvane {

namespace {

// Opens the named file on a new port and applies the procedure to the port,
// under a frame of %WITH-FILE1 that closes it when the procedure returns.
Transfer call_with_file(uint16_t direction, const char* mode) {
    const Value name = arg_typed(NodeType::String);
    vm.val = arg_next();
    arg_last();
    Value port;
    {
        StackRoot keep(name);  // for the report
        port = open_port_file(name, direction, mode);
        if (is_nil(port)) report_error_value("can't open file", keep.get());
    }
    check_stack_room(4);
    push_unchecked(port);
    push_unchecked(standard.with_file1);
    push_unchecked(vm.env);
    push_unchecked(port);
    vm.argc = 1;
    return Transfer::Apply;
}

}  // namespace

Transfer builtin_call_with_input_file() { return call_with_file(PortInput, "r"); }

Transfer builtin_call_with_output_file() { return call_with_file(PortOutput, "w"); }

// Closes the port unless the procedure already did, and returns the
// procedure's result unchanged.
Transfer builtin_with_file1() {
    check_private_entries(BUILTIN_WITH_FILE1);
    const Value port = pop_value();
    close_port_file(port);
    return Transfer::Return;
}

}  // namespace tolvane
