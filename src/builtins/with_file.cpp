#include "builtins/arguments.h"
#include "builtins/control.h"
#include "driver/standard_symbols.h"
#include "host/host_file.h"
#include "memory/constructors.h"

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
        StackRoot keep(name);  // making the port may collect
        port = make_port(NO_HOST_FILE, direction);
        const HostFile file = host_open_text(string_text(keep.get()), mode);
        if (file == NO_HOST_FILE) report_error_value("can't open file", keep.get());
        set_port_file(port, file);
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
    const Value port = pop_value();
    if (!has_type(port, NodeType::Port)) report_error_value("bad continuation", port);
    if (port_file(port) != NO_HOST_FILE) host_close(port_file(port));
    set_port_file(port, NO_HOST_FILE);
    return Transfer::Return;
}

}  // namespace tolvane
