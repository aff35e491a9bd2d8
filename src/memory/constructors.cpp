/*
 * Builds each kind of datum by taking a node or a vector block from the allocator and then filling
 * its raw fields. Several two-reference kinds start as a cons and are relabelled in place, so they
 * keep its layout. An allocation may collect, so a Value needed afterwards is held in a StackRoot,
 * handed to the allocating call or kept reachable by the caller.
 */
#include "memory/constructors.h"

#include <cstring>

#include "core/registers.h"
#include "core/standard_symbols.h"

namespace tolvane {

namespace {

Value retyped(Value v, NodeType type) {
    node_of(v).type = type;
    return v;
}

}  // namespace

Value make_character(uint16_t code) {
    const Value v = new_node(NodeType::Character);
    node_of(v).first = code;
    return v;
}

Value make_string(uint32_t size) { return new_vector_node(NodeType::String, size); }

Value make_string_from(const char* text) {
    const size_t length = std::strlen(text);
    // Three characters ask for 4 bytes. A length of 4294967295 asks for UINT32_MAX, where adding 1
    // and casting would wrap to 0.
    const Value s = make_string(static_cast<uint32_t>(length > UINT32_MAX - 1 ? UINT32_MAX : length + 1));
    std::memcpy(string_bytes(s), text, length + 1);
    return s;
}

Value make_symbol(const char* name) {
    StackRoot symbol(new_vector_node(NodeType::Symbol, 3));
    vector_set(symbol.get(), 0, standard.unbound);
    const Value print_name = make_string_from(name);
    vector_set(symbol.get(), 1, print_name);
    return symbol.get();
}

Value make_vector(uint32_t n, Value fill) { return new_vector_node(NodeType::Vector, n, fill); }

Value make_code(uint32_t n) { return new_vector_node(NodeType::Code, n); }

Value make_continuation(uint32_t n) { return new_vector_node(NodeType::Continuation, n); }

Value make_object(Value class_value, uint32_t n) {
    StackRoot klass(class_value);
    // Here n = 3 gives 5 slots, while 4294967294 + 2 would wrap to 0 without the cap.
    const Value object = new_vector_node(NodeType::Object, n > UINT32_MAX - 2 ? UINT32_MAX : n + 2);
    vector_set(object, 1, klass.get());
    return object;
}

Value make_environment(uint32_t n, Value parent) {
    StackRoot keep(parent);
    const Value frame = make_vector(n);
    return retyped(cons(frame, keep.get()), NodeType::Environment);
}

Value make_frame_slow(uint32_t n, Value names, Value parent) {
    const Value frame = make_vector(n);
    const Value link = retyped(cons(frame, parent), NodeType::Environment);
    // Stored after both allocations; a frame of no slots has nowhere to put names.
    if (n > 0) vector_set(frame, FRAME_NAMES, names);
    return link;
}

Value make_closure(Value code, Value env) { return retyped(cons(code, env), NodeType::Closure); }

Value make_promise(Value code, Value env) {
    return retyped(cons(make_closure(code, env), NIL), NodeType::Promise);
}

Value make_method(Value code, Value env) { return retyped(cons(code, env), NodeType::Method); }

Value make_subr(NodeType type, uint32_t function, uint16_t index) {
    const Value v = new_node(type);
    node_of(v).first = function;
    node_of(v).second = index;
    return v;
}

Value make_port(uint32_t file, uint16_t flags) {
    const Value v = new_node(NodeType::Port);
    node_of(v).first = file;
    // Flags 3 become 0x30000, leaving the low half 0. The cast comes first because shifting the
    // promoted int could overflow.
    node_of(v).second = static_cast<uint32_t>(flags) << 16;
    return v;
}

}  // namespace tolvane
