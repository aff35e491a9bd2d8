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
// What a write does to a port whose file has been closed (by CLOSE-PORT, at
// the end of CALL-WITH-OUTPUT-FILE, or in the image it came from): reports
// "closed port" with it rather than lose the text.  Nothing for an open port
// or the empty list.
void check_port_open(Value port);
// The optional output port as arg_optional_port gives it, then the check
// that no argument is left, then check_port_open: the end of the arguments
// of every write.
Value last_output_port();

Value builtin_read();
Value builtin_write();
Value builtin_display();
Value builtin_print();
Value builtin_newline();

}  // namespace tolvane
