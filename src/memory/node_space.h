// Node space: fixed-size nodes in segments of NODE_SEGMENT_NODES, all laid end
// to end in one arena in the order they were obtained.  Index 0 of the arena
// is never a node, so no node reference is 0 (the empty list).  A node's
// reference is its byte offset in the arena: 12 times its arena index.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/fault_plan.h"
#include "memory/host_memory.h"
#include "memory/memory_testing.h"
#include "memory/statistics.h"
#include "memory/value.h"

namespace tolvane {

inline constexpr uint32_t NODE_SEGMENT_NODES = 4000;
// After a collection node space grows until node_room_wanted(live) nodes
// are free: a collection's work grows with what is live, so the room until
// the next must grow with it.  A large heap gets as much room as is live, so
// that node space stays within twice what was live at the last collection
// and the whole process within three times; a small one twice as much,
// where memory is cheaper than collecting.
inline constexpr uint64_t SMALL_HEAP = 65536;
inline uint64_t node_room_wanted(uint64_t live) { return live + std::min(live, SMALL_HEAP); }
inline constexpr uint32_t NODE_BYTES = sizeof(Node);

struct NodeSegment {
    uint32_t first_index;  // arena index of the segment's first node
    uint32_t count;        // number of nodes
};

// In order of allocation; segments are contiguous in the arena in this order.
extern std::vector<NodeSegment> node_segments;
extern Arena node_arena;
// Head of the chain of Free nodes linked through their cdr; 0 when empty.
extern uint32_t free_list;

// The size of the segments the collector adds (smaller in some tests).
inline uint32_t node_segment_nodes() {
#if TOLVANE_TESTING
    return memory_testing.node_segment_nodes;
#else
    return NODE_SEGMENT_NODES;
#endif
}

// One arena index past the last node of node space.
inline uint32_t node_space_end_index() { return 1 + memory_stats.total_node_count; }

// True when v is the reference of a node slot inside node space.
inline bool refers_into_node_space(Value v) {
    return is_node(v) && v.bits % NODE_BYTES == 0 && v.bits / NODE_BYTES < node_space_end_index();
}

// Obtains and appends a segment of n cleared (Free, not linked) nodes; false
// when the host refuses.
bool new_node_segment(uint32_t n);
// new_node_segment of the standard size with every node put on the free list
// in address order (so the segment's last node ends up first).
bool add_node_segment();

Value new_node_slow(NodeType type, bool collect_first);

// A node taken from the free list into v, as new_node makes it, when that
// needs no collection: true then, and nothing in the heap has moved, so
// whatever a caller knows about blocks and frames stays true.  False when
// the list is empty or the stress mode or the fault plan wants the slow
// way; `due` tells new_node_slow whether the stress mode asked.
inline bool take_free_node(NodeType type, Value& v, bool& due) {
    const uint32_t head = free_list;
    due = stress_collection_due();
    if (head == 0 || due || fault_watched(FaultKind::Node)) return false;
    Node& n = *reinterpret_cast<Node*>(node_space_base + head);
    free_list = n.second;
    --memory_stats.free_node_count;
    n.type = type;
    n.flags = 0;
    n.cursor = 0;
    n.second = 0;
    v = Value(head);
    return true;
}

// A node of the given type whose second field is cleared and whose first
// field is left for the caller.  May collect.
inline Value new_node(NodeType type) {
    Value v;
    bool due;
    return take_free_node(type, v, due) ? v : new_node_slow(type, due);
}

Value cons_slow(Value car_value, Value cdr_value);

// A new Pair.  Both arguments survive the collection the allocation may start.
inline Value cons(Value car_value, Value cdr_value) {
    const uint32_t head = free_list;
    if (head == 0 || stress_collection_due() || fault_watched(FaultKind::Node)) return cons_slow(car_value, cdr_value);
    Node& n = *reinterpret_cast<Node*>(node_space_base + head);
    free_list = n.second;
    --memory_stats.free_node_count;
    n.type = NodeType::Pair;
    n.first = car_value.bits;
    n.second = cdr_value.bits;
    return Value(head);
}

}  // namespace tolvane
