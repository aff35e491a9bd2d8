#include "builtins/machine_access.h"

#include <string>

#include "builtins/port_open.h"
#include "core/arguments.h"
#include "core/standard_symbols.h"
#include "host/machine.h"
#include "memory/constructors.h"

namespace tolvane {

namespace {

// The low 16 bits of a fixnum argument, fetched.
uint16_t arg_word() { return static_cast<uint16_t>(fixnum_value(arg_typed(NodeType::Fixnum))); }

void check_register_vector(Value v) {
    if (vector_size(v) != REGISTER_COUNT) report_error_value("incorrect vector length", v);
}

// Every element is read before the interrupt, so the output vector may be the
// input one.  An element that is no fixnum loads 0.
RegisterImage registers_from(Value v) {
    RegisterImage r;
    for (int i = 0; i < REGISTER_COUNT; ++i) {
        const Value element = vector_ref(v, i);
        r.*REGISTER_FIELDS[i] = is_fixnum(element) ? static_cast<uint16_t>(fixnum_value(element)) : 0;
    }
    return r;
}

// Registers are 0 to 65535, immediate fixnums all: nothing is allocated.
void store_registers(Value v, RegisterImage r) {
    for (int i = 0; i < REGISTER_COUNT; ++i) vector_set(v, i, make_fixnum(r.*REGISTER_FIELDS[i]));
}

}  // namespace

Value builtin_int86() {
    const uint16_t number = arg_word();
    const Value in = arg_typed(NodeType::Vector);
    const Value out = arg_typed(NodeType::Vector);
    arg_last();
    check_register_vector(in);
    check_register_vector(out);
    store_registers(out, host_interrupt(static_cast<uint8_t>(number), registers_from(in)));
    return out;
}

Value builtin_inbyte() {
    const uint16_t port = arg_word();
    arg_last();
    return make_fixnum(host_port_in(port));
}

Value builtin_outbyte() {
    const uint16_t port = arg_word();
    const uint16_t value = arg_word();
    arg_last();
    host_port_out(port, static_cast<uint8_t>(value));
    return NIL;
}

// Without a command line, or with an empty one, the interpreter runs
// interactively.
Value builtin_system() {
    std::string command_line;
    if (arg_optional()) {
        const Value text = arg_typed(NodeType::String);
        command_line = host_file_name(text);
        // The host takes the line up to a zero byte: a line with one inside
        // would run only its part before it.
        if (command_line.size() + 1 < vector_size(text)) report_error_value("incorrect type", text);
    }
    arg_last();
    if (host_run_command(command_line.c_str()) == 0) return standard.true_symbol;
    return make_fixnum(host_last_error);
}

Value builtin_get_key() {
    arg_last();
    return make_fixnum(host_read_key());
}

}  // namespace tolvane
