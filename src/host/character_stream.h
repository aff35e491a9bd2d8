// Writing characters to ports, and the text writers the error reports use.
#pragma once

#include "memory/value.h"

namespace tolvane {

// One character from a port: 0 to 255, or -1 at the end of input (always for
// the empty list or anything else that is not a port).  A pushed-back character comes first; a console port
// reads through the line editor, any other port one byte of its file.
int read_char(Value port);
// Pushes one character back (0 pushes nothing; a second push replaces the
// first).
void unread_char(Value port, int c);
// True for a port on the host's standard streams, which the console serves.
bool is_console_port(Value port, bool for_reading);

// Nothing for anything but a port; a console port writes to the screen, any other
// port the low 8 bits of the character to its file.
void write_char(Value port, int c);
// Text to the current value of *STANDARD-OUTPUT*, or to the screen when there
// is no such port yet.
void write_standard_text(const char* text);
// Text to the current value of *ERROR-OUTPUT*, or to the screen's error
// output when there is no such port yet.
void write_error_text(const char* text);
// The port a report through a standard port symbol (*STANDARD-OUTPUT*,
// *ERROR-OUTPUT*) goes to: the symbol's value when it is an output port,
// otherwise NIL, which stands for the screen.
Value report_port(Value symbol);

}  // namespace tolvane
