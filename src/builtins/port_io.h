// Reading and writing expressions on ports: READ, WRITE, DISPLAY, PRINT and
// NEWLINE.
#pragma once

#include "memory/value.h"

namespace tolvane {

// The next argument, which must be a port open in the direction given by the
// flag (PortInput or PortOutput); the test is made before it leaves the stack.
Value arg_port(uint16_t direction);
// The optional port argument, checked as arg_port does, or when none is left
// the current port of that direction (the value of *STANDARD-INPUT* or
// *STANDARD-OUTPUT*, checked by default_port).
Value arg_optional_port(uint16_t direction);

Value builtin_read();
Value builtin_write();
Value builtin_display();
Value builtin_print();
Value builtin_newline();

}  // namespace tolvane
