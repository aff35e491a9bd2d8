// The printer: the external representation of any value, in write mode
// (strings and characters in reader syntax, symbols as *PRINT-CASE* says) or
// display mode (bare characters, print names as stored).
#pragma once

#include <string>

#include <cstdint>

#include "host/console.h"
#include "memory/value.h"

namespace tolvane {

enum class PrintMode : uint8_t { Write, Display };

// When not negative: the most elements printed of one list level, and the
// deepest list nesting printed.
extern int16_t print_breadth_limit;
extern int16_t print_depth_limit;

// Lists nested deeper than this print as "(...)", whatever the depth limit:
// the printer's own stack is host memory and must stay bounded.
inline constexpr uint32_t MAX_PRINT_NESTING = 1000000;

void print_value(Value port, Value v, PrintMode mode);
// The same straight to the screen, for reports made before the standard
// ports exist.
void print_value_to_screen(Value v, PrintMode mode, Screen screen);
void print_text(Value port, const char* text);
void print_newline(Value port);

// A number format from a program, checked before use: exactly one conversion
// of the right kind (d i o u x X for a fixnum, with any length modifier;
// e E f F g G a A for a flonum, with an optional l), with flags, a width and
// a precision of at most two digits each, and any number of "%%".  For a
// fixnum format, `plain` receives the format without its length modifier,
// which formats the 32-bit value as an int.
bool valid_fixnum_format(const char* format, std::string& plain);
bool valid_flonum_format(const char* format);

}  // namespace tolvane
