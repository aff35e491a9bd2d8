#include "builtins/port_open.h"

#include "builtins/port_io.h"
#include "compiler/compiler.h"
#include "core/arguments.h"
#include "core/standard_symbols.h"
#include "host/host_file.h"
#include "memory/constructors.h"

namespace tolvane {

std::string host_file_name(Value name) {
    const char* text = string_text(name);
    const uint16_t size = vector_size(name);
    uint16_t length = 0;
    while (length < size && text[length] != '\0') ++length;
    return std::string(text, length);
}

Value open_port_file(Value name, uint16_t flags, const char* mode) {
    StackRoot keep(name);
    // The port is made before the file is opened, so that running out of
    // node space cannot leave a host file open with no port to close it.
    const Value port = make_port(NO_HOST_FILE, flags);
    const std::string text = host_file_name(keep.get());
    const HostFile file = (flags & PortBinary) != 0 ? host_open_binary(text.c_str(), mode)
                                                    : host_open_text(text.c_str(), mode);
    if (file == NO_HOST_FILE) return NIL;
    set_port_file(port, file);
    return port;
}

void close_port_file(Value port) {
    const HostFile file = port_file(port);
    if (is_standard_stream(file)) return;
    const bool written = host_close(file);
    set_port_file(port, NO_HOST_FILE);
    set_port_saved_char(port, 0);
    if (!written && (port_flags(port) & PortOutput) != 0) report_error_value("can't write file", port);
}

namespace {

// The four open procedures: a file name, then an optional mode symbol,
// BINARY or TEXT.
Value open_file(uint16_t flags, const char* mode) {
    // The name leaves the stack here, but nothing allocates before
    // open_port_file has it safe again.
    const Value name = arg_typed(NodeType::String);
    const bool has_mode = arg_optional();
    const Value open_mode = has_mode ? arg_typed(NodeType::Symbol) : NIL;
    arg_last();
    if (has_mode) {
        if (is_symbol_named(open_mode, "BINARY")) {
            flags |= PortBinary;
        } else if (!is_symbol_named(open_mode, "TEXT")) {
            report_error_value("unrecognized open mode", open_mode);
        }
    }
    return open_port_file(name, flags, mode);
}

Value close_with(Value port) {
    arg_last();
    close_port_file(port);
    return NIL;
}

}  // namespace

Value builtin_open_input_file() { return open_file(PortInput, "r"); }

Value builtin_open_output_file() { return open_file(PortOutput, "w"); }

Value builtin_open_append_file() { return open_file(PortOutput, "a"); }

Value builtin_open_update_file() { return open_file(PortInput | PortOutput, "r+"); }

Value builtin_close_port() { return close_with(arg_typed(NodeType::Port)); }

Value builtin_close_input_port() { return close_with(arg_port(PortInput)); }

Value builtin_close_output_port() { return close_with(arg_port(PortOutput)); }

// The byte position of the port's file; the empty list for a closed port
// and for the console, which has none.
Value builtin_get_file_position() {
    const Value port = arg_typed(NodeType::Port);
    arg_last();
    const long position = host_tell(port_file(port));
    return position < 0 ? NIL : make_fixnum(static_cast<int32_t>(position));
}

// A character the reader pushed back belongs to the old position, so a move
// forgets it.
Value builtin_set_file_position() {
    const Value port = arg_typed(NodeType::Port);
    const int32_t position = fixnum_value(arg_typed(NodeType::Fixnum));
    const int origin = static_cast<int16_t>(fixnum_value(arg_typed(NodeType::Fixnum)));
    arg_last();
    if (!host_seek(port_file(port), position, origin)) return NIL;
    set_port_saved_char(port, 0);
    return standard.true_symbol;
}

}  // namespace tolvane
