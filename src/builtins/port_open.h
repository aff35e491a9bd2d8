// Opening, closing and positioning file ports: OPEN-INPUT-FILE,
// OPEN-OUTPUT-FILE, OPEN-APPEND-FILE, OPEN-UPDATE-FILE, the three close
// procedures, GET-FILE-POSITION and SET-FILE-POSITION!.
#pragma once

#include <string>

#include "memory/value.h"

namespace tolvane {

// The text of a string as a host file name: up to its first zero byte, and
// never past its size, whether or not it ends with one.
std::string host_file_name(Value name);
// A new port with the flags on the file named by the string, opened with the
// host mode ("r", "w", "a", "r+"; binary when the flags have PortBinary), or
// the empty list when the host cannot open it.  The name is kept from the
// collector while the port is made.
Value open_port_file(Value name, uint16_t flags, const char* mode);
// Closes the port's file if it still has one and leaves the port without it
// (its flags stay); later reads give the end of input, writes go nowhere.
// A port on one of the console's standard streams is left as it is, so the
// screen and keyboard stay in use.  An output port whose writes did not all
// reach the file (a full disk) reports "can't write file" with the port,
// once it is closed.
void close_port_file(Value port);

Value builtin_open_input_file();
Value builtin_open_output_file();
Value builtin_open_append_file();
Value builtin_open_update_file();
Value builtin_close_port();
Value builtin_close_input_port();
Value builtin_close_output_port();
Value builtin_get_file_position();
Value builtin_set_file_position();

}  // namespace tolvane
