#include "memory/collector.h"

#include <array>
#include <cstddef>
#include <cstring>

#include "core/errors.h"
#include "core/preserve_pc.h"
#include "host/host_file.h"
#include "memory/frame_cache.h"
#include "memory/heap_verifier.h"
#include "memory/memory.h"
#include "memory/node_space.h"
#include "memory/roots.h"
#include "memory/vector_space.h"

namespace tolvane {

namespace {

// What a freed node's first field holds in the stress mode: a reference far
// beyond node space, so that following a stale one faults.
constexpr uint32_t POISON_REFERENCE = 0xFFFFFFF0u;

// How marking treats the node a field refers to, by type byte: ConsLike and
// Slots nodes are entered; a node with no Values inside (Bytes or Opaque)
// is marked where it stands, since entering it would only reverse the
// field and at once restore it; Invalid is entered to be reported.
constexpr auto ENTRY_OF = [] {
    std::array<NodeShape, 256> entries{};
    for (unsigned i = 0; i < entries.size(); ++i) {
        const NodeShape shape = node_shape(static_cast<NodeType>(i));
        entries[i] = shape == NodeShape::Bytes ? NodeShape::Opaque : shape;
    }
    return entries;
}();

// True when the four slots from p all hold immediates: their low bits,
// read two slots a word, are all set.
inline bool four_immediates(const Value* p) {
    static_assert(sizeof(Value) == 4);
    uint64_t a;
    uint64_t b;
    std::memcpy(&a, p, sizeof a);
    std::memcpy(&b, p + 2, sizeof b);
    constexpr uint64_t LOW_BITS = 0x0000000100000001u;
    return (a & b & LOW_BITS) == LOW_BITS;
}

// What one marking walk reads on every step, held apart from the globals:
// each flag byte stored into a node might, as far as the compiler knows,
// have changed them.
struct Marker {
    uint8_t* nodes;      // node_space_base
    uint8_t* vectors;    // vector_space_base
    uint32_t end_index;  // one arena index past node space

    Node& node_at(uint32_t reference) const { return *reinterpret_cast<Node*>(nodes + reference); }
    Value* slots_of(const Node& n) const { return reinterpret_cast<Value*>(vectors + n.second); }

    // Stops on a reference that no node answers to: the heap cannot be
    // trusted.  One test does for both conditions, reference < 12 *
    // end_index and reference % 12 == 0: times the inverse of 3 and rotated
    // by two, a multiple of 12 becomes its quotient, and anything else a
    // number above every arena index.
    void check_reference(uint32_t reference) const {
        static_assert(NODE_BYTES == 12);
        const uint32_t thirds = reference * 0xAAAAAAABu;  // reference / 3 when it divides
        if (((thirds >> 2) | (thirds << 30)) >= end_index) fatal_exit("bad pointer found during collection");
    }

    // A field's node that marking must enter, as its entry shape; Opaque
    // for anything else (the empty list, an immediate, a marked node, or a
    // node with no Values inside, which is marked here).
    NodeShape entry(uint32_t bits) const {
        if ((bits & 1u) != 0 || bits == 0) return NodeShape::Opaque;
        check_reference(bits);
        Node& n = node_at(bits);
        if (n.flags & FLAG_MARK) return NodeShape::Opaque;
        const NodeShape shape = ENTRY_OF[static_cast<uint8_t>(n.type)];
        if (shape == NodeShape::Opaque) n.flags |= FLAG_MARK;
        return shape;
    }

    // The first of a Slots node's slots at or after `from` whose node must
    // be entered, with that node's entry shape; the node's size when none
    // is.  Immediates come in runs (a vector of numbers): after one, the
    // rest of the run is stepped over eight slots a test, then four.
    uint32_t next_slot(const Node& n, uint32_t from, NodeShape& shape) const {
        const Value* const slots = slots_of(n);
        const Value* const end = slots + static_cast<uint16_t>(n.first);
        for (const Value* p = slots + from; p < end; ++p) {
            if ((p->bits & 1u) != 0) {
                while (end - p > 8 && four_immediates(p + 1) && four_immediates(p + 5)) p += 8;
                while (end - p > 4 && four_immediates(p + 1)) p += 4;
                continue;
            }
            shape = entry(p->bits);
            if (shape != NodeShape::Opaque) return static_cast<uint32_t>(p - slots);
        }
        return static_cast<uint32_t>(end - slots);
    }
};

}  // namespace

// Pointer reversal: `self` is the node being visited and `parent` the chain
// back to the root, threaded through the very fields that were followed.  A
// cons-like parent with Left set was entered through its car, one without it
// through its cdr; a vector-like parent was entered through the slot its
// cursor names.  Climbing restores each reversed field.  A node is entered
// with its entry shape already known from the field that led to it.
void mark_value(Value root) {
    const Marker m{node_space_base, vector_space_base, node_space_end_index()};
    NodeShape shape = m.entry(root.bits);
    if (shape == NodeShape::Opaque) return;
    uint32_t self = root.bits;
    uint32_t parent = 0;
    for (;;) {
        // Visit self, unmarked, of the given shape.
        Node& n = m.node_at(self);
        if (shape == NodeShape::ConsLike) {
            n.flags |= FLAG_MARK;
            shape = m.entry(n.first);
            if (shape != NodeShape::Opaque) {
                n.flags |= FLAG_LEFT;
                const uint32_t child = n.first;
                n.first = parent;
                parent = self;
                self = child;
                continue;
            }
            shape = m.entry(n.second);
            if (shape != NodeShape::Opaque) {
                const uint32_t child = n.second;
                n.second = parent;
                parent = self;
                self = child;
                continue;
            }
        } else if (shape == NodeShape::Slots) {
            n.flags |= FLAG_MARK;
            if (n.second != 0) {
                const uint32_t i = m.next_slot(n, 0, shape);
                if (i < static_cast<uint16_t>(n.first)) {
                    Value* slots = m.slots_of(n);
                    n.cursor = static_cast<uint16_t>(i);
                    const uint32_t child = slots[i].bits;
                    slots[i] = Value(parent);
                    parent = self;
                    self = child;
                    continue;
                }
            }
        } else {
            fatal_exit("bad object type %d\n", static_cast<int>(n.type));
        }
        // Climb until a parent has another field to follow.
        for (;;) {
            if (parent == 0) return;
            Node& p = m.node_at(parent);
            if (ENTRY_OF[static_cast<uint8_t>(p.type)] == NodeShape::Slots) {
                Value* slots = m.slots_of(p);
                const uint32_t i = p.cursor;
                const uint32_t grandparent = slots[i].bits;
                slots[i] = Value(self);
                const uint32_t j = m.next_slot(p, i + 1, shape);
                if (j < static_cast<uint16_t>(p.first)) {
                    p.cursor = static_cast<uint16_t>(j);
                    self = slots[j].bits;
                    slots[j] = Value(grandparent);
                    break;  // visit the next slot
                }
                p.cursor = 0;
                self = parent;
                parent = grandparent;
            } else if (p.flags & FLAG_LEFT) {
                p.flags &= static_cast<uint8_t>(~FLAG_LEFT);
                const uint32_t grandparent = p.first;
                p.first = self;
                shape = m.entry(p.second);
                if (shape != NodeShape::Opaque) {
                    self = p.second;
                    p.second = grandparent;
                    break;  // visit the cdr
                }
                self = parent;
                parent = grandparent;
            } else {
                const uint32_t grandparent = p.second;
                p.second = self;
                self = parent;
                parent = grandparent;
            }
        }
    }
}

void mark_roots() { for_each_root(mark_value); }

namespace {

// What a dying node of each type needs before it joins the free list: a
// port's file is closed and a code object's translation let go.
constexpr auto RELEASED_WHEN_SWEPT = [] {
    std::array<bool, 256> released{};
    released[static_cast<uint8_t>(NodeType::Port)] = true;
    released[static_cast<uint8_t>(NodeType::Code)] = true;
    released[static_cast<uint8_t>(NodeType::Subr)] = true;
    return released;
}();

__attribute__((noinline, cold)) void release_swept(Node* n) {
    if (n->type == NodeType::Port) host_close(n->first);
    if (n->type == NodeType::Code && code_record_hooks.code_swept != nullptr) {
        code_record_hooks.code_swept(node_value(n).bits);
    }
    if (n->type == NodeType::Subr && code_record_hooks.subr_swept != nullptr) {
        code_record_hooks.subr_swept(node_value(n).bits);
    }
}

// Sweeps the nodes of one segment, pushing the dead ones on `head` in
// address order; returns how many it kept.  A dead node's type, flags and
// cursor (Free, 0, 0) are one store of a zero word, and its reference is
// its address less the arena's base, one addition.  The live nodes are
// counted rather than the dead, which are usually the more.  Four nodes a
// round: the loop's own test and step cost as much as a live node.
template <bool POISON>
uint32_t sweep_segment(const NodeSegment& segment, uint32_t& head) {
    static_assert(offsetof(Node, type) == 0 && offsetof(Node, flags) == 1 && offsetof(Node, cursor) == 2);
    static_assert(static_cast<uint8_t>(NodeType::Free) == 0);
    const uintptr_t bias = 0 - reinterpret_cast<uintptr_t>(node_space_base);
    uint32_t pushed = head;
    uint32_t kept = 0;
    const auto sweep_node = [&](Node* n) {
        if (n->flags & FLAG_MARK) {
            n->flags = 0;
            ++kept;
            return;
        }
        if (RELEASED_WHEN_SWEPT[static_cast<uint8_t>(n->type)]) release_swept(n);
        constexpr uint32_t FREE_HEADER = 0;
        std::memcpy(n, &FREE_HEADER, sizeof FREE_HEADER);
        if (POISON) n->first = POISON_REFERENCE;
        n->second = pushed;
        pushed = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(n) + bias);
    };
    Node* n = reinterpret_cast<Node*>(node_space_base) + segment.first_index;
    Node* const end = n + segment.count;
    for (uint32_t i = 0; i < segment.count % 4; ++i) sweep_node(n++);
    for (; n < end; n += 4) {
        sweep_node(n);
        sweep_node(n + 1);
        sweep_node(n + 2);
        sweep_node(n + 3);
    }
    head = pushed;
    return kept;
}

}  // namespace

// The free list is kept in a local while the nodes are walked: kept in the
// global, every store into a node might change it, and the compiler would
// load and store it once per node.
void sweep() {
    const bool poison = stress_moves_blocks();
    uint32_t head = 0;
    uint32_t freed = 0;
    for (const NodeSegment& segment : node_segments) {
        const uint32_t kept = poison ? sweep_segment<true>(segment, head) : sweep_segment<false>(segment, head);
        freed += segment.count - kept;
    }
    free_list = head;
    memory_stats.free_node_count = freed;
}

void collect_garbage() {
    verifier_before_mark();
    mark_roots();
    verifier_after_mark();
    forget_unmarked_frames();
    preserve_pc_across([] { compact_vector_space(); });
    sweep();
    ++memory_stats.collection_count;
    verify_heap();
}

// A segment is added when a collection leaves fewer than a segment's worth
// of nodes free, and more are added until node_room_wanted(live) are free:
// with a large live heap, one segment's worth alone would mean marking the
// whole heap every few thousand allocations.
void grow_node_space(bool for_nodes) {
    const auto live = [] { return memory_stats.total_node_count - memory_stats.free_node_count; };
    while ((for_nodes && memory_stats.free_node_count < node_segment_nodes()) ||
           memory_stats.free_node_count < node_room_wanted(live())) {
        if (!add_node_segment()) break;
    }
}

// Vector space, once there is any, grows after the collection too: were it
// left as it is, the next collection would come as soon as its room ran
// out, long before the room made in node space.
void collect_and_grow() {
    collect_garbage();
    grow_node_space(true);
    if (!vector_segments.empty()) grow_vector_space(0);
}

}  // namespace tolvane
