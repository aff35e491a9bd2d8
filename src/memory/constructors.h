// The constructors through which every datum is made.  Each may start a
// collection.  Arguments passed in survive it as each comment says; the result
// is the only reference to the new node until the caller stores it, so a
// caller that allocates again first pushes it (StackRoot, core/registers.h).
#pragma once

#include <cstdint>
#include <cstring>

#include "memory/frame_cache.h"
#include "memory/memory_testing.h"
#include "memory/node_space.h"
#include "memory/statistics.h"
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

// make_flonum in two halves, for a caller that knows more while nothing
// moves: take_flonum succeeds when a node is free for the taking, with the
// flonum in v, nothing collected and nothing moved; otherwise v is left as
// it was and make_flonum_slow, given the same `due`, goes the way that may
// collect.
inline bool take_flonum(double d, Value& v, bool& due) {
    if (!take_free_node(NodeType::Flonum, v, due)) return false;
    std::memcpy(&node_of(v).first, &d, sizeof d);
    return true;
}
inline Value make_flonum_slow(double d, bool due) {
    const Value v = new_node_slow(NodeType::Flonum, due);
    std::memcpy(&node_of(v).first, &d, sizeof d);
    return v;
}
inline Value make_flonum(double d) {
    Value v;
    bool due;
    return take_flonum(d, v, due) ? v : make_flonum_slow(d, due);
}
// A new Character node every time: characters are not shared.
Value make_character(uint16_t code);
// A String of `size` bytes, all zero (for text, its length + 1).
Value make_string(uint32_t size);
// A String holding the text and its NUL.  The text must not lie in vector
// space, which the allocation may move.
Value make_string_from(const char* text);
// A Symbol outside the obarray: unbound, the name as print name, no properties.
Value make_symbol(const char* name);
// A Vector of n slots, each holding `fill` (kept alive by the caller).
Value make_vector(uint32_t n, Value fill = NIL);
Value make_code(uint32_t n);
Value make_continuation(uint32_t n);
// An Object of n + 2 slots with slot 1 the class; the class is protected.
Value make_object(Value class_value, uint32_t n);
// A frame of n slots hung from parent; the parent is protected.
Value make_environment(uint32_t n, Value parent);

// Slots of a frame, the Vector of an Environment.
inline constexpr unsigned FRAME_NAMES = 0;
inline constexpr unsigned FRAME_FIRST_VARIABLE = 1;

// A frame of n slots hung from parent, slot FRAME_NAMES holding names when
// there is one, the other slots cleared: what every call of a closure with a
// frame makes.  A pooled frame of that size is taken first (frame_cache.h).  The caller keeps names and parent reachable (the interpreter
// has them in vm.fun and vm.env; parent is taken by reference so that the
// loop's vm.env is read only where the link is made).  When two nodes are free and the current
// vector segment has room, the two node pops and the block bump are done here
// inline; otherwise through the constructors, which may collect.
Value make_frame_slow(uint32_t n, Value names, Value parent);
// make_frame's ways that need no collection: take_new_frame makes a new
// frame inline, take_frame first tries a pooled one; NIL when none is at
// hand.  Nothing in the heap moves, so a caller may go on with what it
// knows of blocks and frames.
__attribute__((always_inline)) inline Value take_new_frame(uint32_t n, Value names, const Value& parent) {
    const uint32_t words = 1 + n;
    if (!stress_moves_blocks() && !fault_watched(FaultKind::Node) && !fault_watched(FaultKind::Vector) &&
        memory_stats.free_node_count >= 2 &&
        uint64_t{vector_free} + 4 * uint64_t{words} <= vector_top) {
        const uint32_t frame_ref = free_list;
        Node& frame = node_of(Value(frame_ref));
        const uint32_t link_ref = frame.second;
        Node& link = node_of(Value(link_ref));
        free_list = link.second;
        memory_stats.free_node_count -= 2;
        const uint32_t at = bump_vector_space(words);
        Value* block = reinterpret_cast<Value*>(vector_space_base + at);
        block[0] = Value(frame_ref);
        for (uint32_t i = 1; i < words; ++i) block[i] = NIL;
        if (n > 0) block[1 + FRAME_NAMES] = names;
        frame.type = NodeType::Vector;
        frame.first = n;
        frame.second = at + 4;
        link.type = NodeType::Environment;
        link.first = frame_ref;
        link.second = parent.bits;
        return Value(link_ref);
    }
    return NIL;
}
__attribute__((always_inline)) inline Value take_frame(uint32_t n, Value names, const Value& parent) {
    if (const Value reused = reuse_frame(n, names, parent); !is_nil(reused)) return reused;
    return take_new_frame(n, names, parent);
}
__attribute__((always_inline)) inline Value make_frame(uint32_t n, Value names, const Value& parent) {
    if (const Value taken = take_frame(n, names, parent); !is_nil(taken)) return taken;
    return make_frame_slow(n, names, parent);
}
// Both arguments are protected.
Value make_closure(Value code, Value env);
Value make_promise(Value code, Value env);
Value make_method(Value code, Value env);
Value make_subr(NodeType type, uint32_t function, uint16_t index);
Value make_port(uint32_t file, uint16_t flags);

}  // namespace tolvane
