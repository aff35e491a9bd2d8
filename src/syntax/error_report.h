// The one writer of error reports: "Error: " (an error), "Abort: " (an abort)
// or "error: " (a program's own ERROR), the message, each offending value on
// a line of its own, and the code object the report happened in.
#pragma once

#include <span>

#include "memory/value.h"

namespace tolvane {

// A value in write style and a line end, to the value of *ERROR-OUTPUT*, or
// to the screen's error output when that is the empty list.
void write_error_value(Value v);

// The whole report, to the same place: the heading and message on the
// first line, then "  " and each value, then "happened in: " and `place`.
// Writing allocates nothing, so the values may stand anywhere.
void write_error_report(const char* heading, const char* message, std::span<const Value> values, Value place);

}  // namespace tolvane
