#include "builtins/port_io.h"

#include "core/arguments.h"
#include "core/command_line.h"
#include "core/errors.h"
#include "core/standard_symbols.h"
#include "host/character_stream.h"
#include "host/console.h"
#include "host/host_file.h"
#include "syntax/printer.h"
#include "syntax/reader.h"

namespace tolvane {

Value arg_port(uint16_t direction) {
    if (vm.argc <= 0) too_few_arguments();
    const Value v = stack_entry(0);
    if (!has_type(v, NodeType::Port) || (port_flags(v) & direction) == 0) incorrect_type(v);
    return arg_next();
}

Value arg_optional_port(uint16_t direction) {
    if (arg_optional()) return arg_port(direction);
    return default_port(direction == PortInput ? standard.standard_input : standard.standard_output);
}

void check_port_open(Value port) {
    if (has_type(port, NodeType::Port) && !host_file_is_open(port_file(port))) report_error_value("closed port", port);
}

Value last_output_port() {
    const Value port = arg_optional_port(PortOutput);
    arg_last();
    check_port_open(port);
    return port;
}

namespace {

// The shape WRITE, DISPLAY and PRINT share: a value, then the optional port.
// Printing allocates nothing, so the value needs no protection.
Value write_value(PrintMode mode, bool line_end) {
    const Value value = arg_next();
    const Value port = last_output_port();
    print_value(port, value, mode);
    if (line_end) print_newline(port);
    return standard.true_symbol;
}

}  // namespace

// The end of piped console input (or of a terminal that has hung up) before
// an expression begins ends the program: otherwise the top level would
// evaluate the end-of-file object, report an error and read again for ever.
// A control-Z typed at a terminal gives the end-of-file object as usual, and
// so does every end of input in a script, which has no top level to leave.
Value builtin_read() {
    const Value port = arg_optional_port(PortInput);
    arg_last();
    StackRoot keep(port);
    Value datum;
    if (read_expression(port, datum)) return datum;
    if (!running_script() && is_console_port(port, true) && (!console_is_interactive() || console_input_ended())) {
        write_standard_text("\n");
        normal_exit();
    }
    return standard.eof_object;
}

Value builtin_write() { return write_value(PrintMode::Write, false); }

Value builtin_display() { return write_value(PrintMode::Display, false); }

Value builtin_print() { return write_value(PrintMode::Write, true); }

Value builtin_newline() {
    const Value port = last_output_port();
    print_newline(port);
    return standard.true_symbol;
}

}  // namespace tolvane
