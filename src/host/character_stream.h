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
// The value of a default port symbol (*STANDARD-INPUT*, *STANDARD-OUTPUT*,
// *ERROR-OUTPUT*), checked at every use: an open port of the symbol's
// direction, or the empty list (which reads as the end of input and swallows
// output).  Anything else is set back to the symbol's console port and
// reported as "incorrect type" with the value.  The empty list when the
// symbol does not exist yet.
Value default_port(Value symbol);
// Sets the three default port symbols back to the console ports.
void reset_default_ports();

// True for a port on the host's standard streams, which the console serves.
bool is_console_port(Value port, bool for_reading);

// Nothing for anything but a port; a console port writes to the screen, any other
// port the low 8 bits of the character to its file.
void write_char(Value port, int c);
// Text to the current value of *STANDARD-OUTPUT*, or to the screen when it
// is the empty list or there is no such port yet.
void write_standard_text(const char* text);
// Text to the current value of *ERROR-OUTPUT*, or to the screen's error
// output when it is the empty list or there is no such port yet.
void write_error_text(const char* text);

}  // namespace tolvane
