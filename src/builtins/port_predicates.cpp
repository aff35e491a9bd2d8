#include "builtins/port_predicates.h"

#include "core/arguments.h"
#include "core/standard_symbols.h"
#include "host/character_stream.h"

namespace tolvane {

namespace {

// A port whose flags include all of `flags` (none asked: any port).  A
// closed port keeps its flags and still answers.
Value port_with(uint16_t flags) {
    const Value v = arg_next();
    arg_last();
    return truth(has_type(v, NodeType::Port) && (port_flags(v) & flags) == flags);
}

// The value of the symbol, checked as every default port is.
Value current_port(Value symbol) {
    arg_last();
    return default_port(symbol);
}

}  // namespace

Value builtin_port_p() { return port_with(0); }

Value builtin_input_port_p() { return port_with(PortInput); }

Value builtin_output_port_p() { return port_with(PortOutput); }

Value builtin_eof_object_p() {
    const Value v = arg_next();
    arg_last();
    return truth(v == standard.eof_object);
}

Value builtin_current_input_port() { return current_port(standard.standard_input); }

Value builtin_current_output_port() { return current_port(standard.standard_output); }

}  // namespace tolvane
