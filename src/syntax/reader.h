// The reader: the characters of an input port turned into one datum at a time.
#pragma once

#include "memory/value.h"

namespace tolvane {

// Maximum characters kept of a token or of a string literal; the rest are
// read and dropped.
inline constexpr int TOKEN_BUFFER_CHARS = 100;

// Reads one datum from the port into out and returns true; returns false when
// the input ends before a datum begins.  Inside a datum the end of input is
// the error "unexpected EOF".  The character that ends a token is pushed back.
bool read_expression(Value port, Value& out);

}  // namespace tolvane
