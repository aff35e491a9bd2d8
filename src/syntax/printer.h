// The printer: the external representation of any value, in write mode
// (strings and characters in reader syntax) or display mode (bare).
#pragma once

#include "host/console.h"
#include "memory/value.h"

namespace tolvane {

enum class PrintMode : uint8_t { Write, Display };

void print_value(Value port, Value v, PrintMode mode);
// The same straight to the screen, for reports made before the standard
// ports exist.
void print_value_to_screen(Value v, PrintMode mode, Screen screen);
void print_text(Value port, const char* text);
void print_newline(Value port);

}  // namespace tolvane
