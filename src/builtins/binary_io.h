// Characters, bytes and little-endian binary integers on ports: READ-CHAR,
// READ-BYTE, READ-SHORT, READ-LONG, WRITE-CHAR, WRITE-BYTE, WRITE-SHORT and
// WRITE-LONG.
#pragma once

#include "memory/value.h"

namespace tolvane {

Value builtin_read_char();
Value builtin_read_byte();
Value builtin_read_short();
Value builtin_read_long();
Value builtin_write_char();
Value builtin_write_byte();
Value builtin_write_short();
Value builtin_write_long();

}  // namespace tolvane
