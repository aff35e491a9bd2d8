// What a value is as a port: PORT?, INPUT-PORT?, OUTPUT-PORT? and
// EOF-OBJECT?; and the current ports, CURRENT-INPUT-PORT and
// CURRENT-OUTPUT-PORT.
#pragma once

#include "memory/value.h"

namespace tolvane {

Value builtin_port_p();
Value builtin_input_port_p();
Value builtin_output_port_p();
Value builtin_eof_object_p();
Value builtin_current_input_port();
Value builtin_current_output_port();

}  // namespace tolvane
