// The constructors through which every datum is made.  Each may start a
// collection.  Arguments passed in survive it as each comment says; the result
// is the only reference to the new node until the caller stores it, so a
// caller that allocates again first pushes it (StackRoot, vm/registers.h).
#pragma once

#include <cstdint>

#include "memory/node_space.h"
#include "memory/value.h"
#include "memory/vector_space.h"

namespace tolvane {

// An immediate when n fits 21 bits, otherwise a Fixnum node.
inline Value make_fixnum(int32_t n) {
    if (fits_immediate(n)) return immediate_fixnum(n);
    const Value v = new_node(NodeType::Fixnum);
    node_of(v).first = static_cast<uint32_t>(n);
    return v;
}

Value make_flonum(double d);
// A new Character node every time: characters are not shared.
Value make_character(uint16_t code);
// A String of `size` bytes, all zero (for text, its length + 1).
Value make_string(uint32_t size);
// A String holding the text and its NUL.  The text must not lie in vector
// space, which the allocation may move.
Value make_string_from(const char* text);
// A Symbol outside the obarray: unbound, the name as print name, no properties.
Value make_symbol(const char* name);
Value make_vector(uint32_t n);
Value make_code(uint32_t n);
Value make_continuation(uint32_t n);
// An Object of n + 2 slots with slot 1 the class; the class is protected.
Value make_object(Value class_value, uint32_t n);
// A frame of n slots hung from parent; the parent is protected.
Value make_environment(uint32_t n, Value parent);
// Both arguments are protected.
Value make_closure(Value code, Value env);
Value make_promise(Value code, Value env);
Value make_method(Value code, Value env);
Value make_subr(NodeType type, uint32_t function, uint16_t index);
Value make_port(uint32_t file, uint16_t flags);

}  // namespace tolvane
