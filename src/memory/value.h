// The tagged word every datum is made of, the node it may refer to, and the
// views through which a node's two fields are read.
//
// A Value is 32 bits with three forms: all zero is the empty list (and false);
// lowest bit 1 is an immediate fixnum of 21 signed bits; anything else is an
// even reference to a Node.  A node reference is the node's byte offset in the
// node arena (see node_space.h), so turning it into the node is one addition
// and nodes never move.
#pragma once

#include <cstdint>
#include <cstring>

namespace tolvane {

struct Value {
    uint32_t bits = 0;

    constexpr Value() = default;
    constexpr explicit Value(uint32_t b) : bits(b) {}
    constexpr bool operator==(const Value&) const = default;
};

inline constexpr Value NIL{};

// The node type codes are part of the workspace image format: never renumber.
enum class NodeType : uint8_t {
    Free = 0,
    Pair = 1,
    Symbol = 2,
    Fixnum = 3,
    Flonum = 4,
    String = 5,
    Object = 6,
    Port = 7,
    Vector = 8,
    Closure = 9,
    Method = 10,
    Code = 11,
    Subr = 12,
    ControlSubr = 13,
    CSubr = 14,
    Continuation = 15,
    Character = 16,
    Promise = 17,
    Environment = 18,
};
inline constexpr int NODE_TYPE_COUNT = 19;
static_assert(static_cast<int>(NodeType::Environment) == NODE_TYPE_COUNT - 1);

// Collector flag bits; outside a collection every node's flags are zero.
inline constexpr uint8_t FLAG_MARK = 1;
inline constexpr uint8_t FLAG_LEFT = 2;

// Port flag bits.
inline constexpr uint16_t PortInput = 1;
inline constexpr uint16_t PortOutput = 2;
inline constexpr uint16_t PortBinary = 4;

// One node: a type byte, a flag byte and two 32-bit fields.  `cursor` is the
// host's own: the collector keeps its position among a vector-like node's
// slots there while it walks them, so marking needs no host stack.
struct Node {
    NodeType type;
    uint8_t flags;
    uint16_t cursor;
    uint32_t first;
    uint32_t second;
};
static_assert(sizeof(Node) == 12);

inline constexpr int32_t FIXNUM_MIN = -1048576;
inline constexpr int32_t FIXNUM_MAX = 1048575;

constexpr bool is_nil(Value v) { return v.bits == 0; }
constexpr bool is_immediate(Value v) { return (v.bits & 1u) != 0; }
constexpr bool is_node(Value v) { return v.bits != 0 && (v.bits & 1u) == 0; }

constexpr bool fits_immediate(int32_t n) { return n >= FIXNUM_MIN && n <= FIXNUM_MAX; }

// The immediate of an integer known to fit; the shift is done unsigned so it
// never overflows.
constexpr Value immediate_fixnum(int32_t n) {
    return Value((static_cast<uint32_t>(n) << 1) | 1u);
}
constexpr int32_t immediate_value(Value v) {
    return static_cast<int32_t>(v.bits) >> 1;  // arithmetic shift (C++20)
}

// Base of the node arena; a node reference is an offset from it.
extern uint8_t* node_space_base;

inline Node& node_of(Value v) { return *reinterpret_cast<Node*>(node_space_base + v.bits); }
inline Value node_value(const Node* n) {
    return Value(static_cast<uint32_t>(reinterpret_cast<const uint8_t*>(n) - node_space_base));
}

// type_of for a value that is not the empty list.
inline NodeType type_of(Value v) {
    return is_immediate(v) ? NodeType::Fixnum : node_of(v).type;
}
inline bool has_type(Value v, NodeType t) { return !is_nil(v) && type_of(v) == t; }
inline bool is_fixnum(Value v) { return is_immediate(v) || has_type(v, NodeType::Fixnum); }
inline bool is_number(Value v) { return is_fixnum(v) || has_type(v, NodeType::Flonum); }
inline bool is_pair(Value v) { return has_type(v, NodeType::Pair); }

inline int32_t fixnum_value(Value v) {
    return is_immediate(v) ? immediate_value(v) : static_cast<int32_t>(node_of(v).first);
}

// How the collector sees each type.
enum class NodeShape : uint8_t { ConsLike, Slots, Bytes, Opaque, Invalid };

constexpr NodeShape node_shape(NodeType t) {
    switch (t) {
    case NodeType::Pair:
    case NodeType::Closure:
    case NodeType::Method:
    case NodeType::Promise:
    case NodeType::Environment:
        return NodeShape::ConsLike;
    case NodeType::Symbol:
    case NodeType::Object:
    case NodeType::Vector:
    case NodeType::Code:
    case NodeType::Continuation:
        return NodeShape::Slots;
    case NodeType::String:
        return NodeShape::Bytes;
    case NodeType::Fixnum:
    case NodeType::Flonum:
    case NodeType::Port:
    case NodeType::Subr:
    case NodeType::ControlSubr:
    case NodeType::CSubr:
    case NodeType::Character:
        return NodeShape::Opaque;
    case NodeType::Free:
        return NodeShape::Invalid;
    }
    return NodeShape::Invalid;
}

constexpr bool is_vector_like(NodeType t) {
    return node_shape(t) == NodeShape::Slots || node_shape(t) == NodeShape::Bytes;
}

// --- the checks of the testing build ---
// A view used on a node of the wrong type, or a slot outside its node's
// block, is a fault of the host, never of a Scheme program: the testing
// build stops there at once, naming the accessor and the value; the shipped
// build compiles the checks away.  The collector, the heap verifier and the
// image code read the fields of every node raw (node_of), on purpose.
#if TOLVANE_TESTING
[[noreturn]] void accessor_fault(const char* accessor, Value v, uint32_t index);
inline constexpr uint32_t NO_INDEX = UINT32_MAX;

inline bool has_shape(Value v, NodeShape shape) { return is_node(v) && node_shape(node_of(v).type) == shape; }
inline bool has_vector_shape(Value v) { return is_node(v) && is_vector_like(node_of(v).type); }

inline void check_cons_like(const char* accessor, Value v) {
    if (!has_shape(v, NodeShape::ConsLike)) accessor_fault(accessor, v, NO_INDEX);
}
inline void check_vector_like(const char* accessor, Value v) {
    if (!has_vector_shape(v)) accessor_fault(accessor, v, NO_INDEX);
}
inline void check_slots(const char* accessor, Value v) {
    if (!has_shape(v, NodeShape::Slots)) accessor_fault(accessor, v, NO_INDEX);
}
inline void check_slot(const char* accessor, Value v, unsigned i) {
    if (!has_shape(v, NodeShape::Slots) || i >= static_cast<uint16_t>(node_of(v).first)) accessor_fault(accessor, v, i);
}
inline void check_bytes(const char* accessor, Value v) {
    if (!has_shape(v, NodeShape::Bytes)) accessor_fault(accessor, v, NO_INDEX);
}
#else
inline void check_cons_like(const char*, Value) {}
inline void check_vector_like(const char*, Value) {}
inline void check_slots(const char*, Value) {}
inline void check_slot(const char*, Value, unsigned) {}
inline void check_bytes(const char*, Value) {}
#endif

// --- cons-like view: Pair, Closure, Method, Promise, Environment, Free ---
inline Value car(Value v) {
    check_cons_like("car", v);
    return Value(node_of(v).first);
}
inline Value cdr(Value v) {
    check_cons_like("cdr", v);
    return Value(node_of(v).second);
}
inline void set_car(Value v, Value x) {
    check_cons_like("set_car", v);
    node_of(v).first = x.bits;
}
inline void set_cdr(Value v, Value x) {
    check_cons_like("set_cdr", v);
    node_of(v).second = x.bits;
}

// --- vector-like view: `size` in the first field, `data` in the second ---
// `data` is the byte offset in the vector arena of the block's first slot.
extern uint8_t* vector_space_base;

inline uint16_t vector_size(Value v) {
    check_vector_like("vector_size", v);
    return static_cast<uint16_t>(node_of(v).first);
}
inline uint32_t vector_data(Value v) {
    check_vector_like("vector_data", v);
    return node_of(v).second;
}
inline Value* vector_slots(Value v) {
    check_slots("vector_slots", v);
    return reinterpret_cast<Value*>(vector_space_base + node_of(v).second);
}
// n slots from `slots` set to v, as one fill of their words (which the
// compiler makes a wide one).
inline void fill_slots(Value* slots, uint32_t n, Value v) {
    static_assert(sizeof(Value) == sizeof(uint32_t));
    uint32_t* const words = &slots->bits;
    for (uint32_t i = 0; i < n; ++i) words[i] = v.bits;
}
// The slot of a Vector at an immediate index inside it, or -1: the case
// VECTOR-REF and VECTOR-SET! answer before any check can fail.
inline int32_t immediate_vector_slot(Value vector, Value index) {
    if (!is_immediate(index) || !has_type(vector, NodeType::Vector)) return -1;
    const int32_t i = immediate_value(index);
    return i >= 0 && i < vector_size(vector) ? i : -1;
}
inline Value vector_ref(Value v, unsigned i) {
    check_slot("vector_ref", v, i);
    return vector_slots(v)[i];
}
inline void vector_set(Value v, unsigned i, Value x) {
    check_slot("vector_set", v, i);
    vector_slots(v)[i] = x;
}
inline uint8_t* string_bytes(Value v) {
    check_bytes("string_bytes", v);
    return vector_space_base + node_of(v).second;
}
inline const char* string_text(Value v) { return reinterpret_cast<const char*>(string_bytes(v)); }

// Words of vector space a vector-like node's slots take (not counting the
// header word): a String holds bytes, rounded up to whole words.
inline uint32_t slot_words(NodeType t, uint32_t size) {
    return t == NodeType::String ? (size + 3) / 4 : size;
}

// --- flonum view: one double over both fields ---
inline double flonum_value(Value v) {
    double d;
    std::memcpy(&d, &node_of(v).first, sizeof d);
    return d;
}

// --- character view ---
inline uint16_t char_code(Value v) { return static_cast<uint16_t>(node_of(v).first); }

// --- port view: file reference in the first field; saved_char (low half)
// and port_flags (high half) in the second ---
inline uint32_t port_file(Value v) { return node_of(v).first; }
inline void set_port_file(Value v, uint32_t f) { node_of(v).first = f; }
inline int16_t port_saved_char(Value v) { return static_cast<int16_t>(node_of(v).second & 0xFFFFu); }
inline void set_port_saved_char(Value v, int16_t c) {
    Node& n = node_of(v);
    n.second = (n.second & 0xFFFF0000u) | static_cast<uint16_t>(c);
}
inline uint16_t port_flags(Value v) { return static_cast<uint16_t>(node_of(v).second >> 16); }
inline void set_port_flags(Value v, uint16_t f) {
    Node& n = node_of(v);
    n.second = (n.second & 0xFFFFu) | (static_cast<uint32_t>(f) << 16);
}

// --- built-in view: host function reference, then the table position ---
inline uint32_t subr_function(Value v) { return node_of(v).first; }
inline uint16_t subr_index(Value v) { return static_cast<uint16_t>(node_of(v).second); }

}  // namespace tolvane
