#include "memory/node_space.h"

#include "core/errors.h"
#include "core/registers.h"
#include "memory/collector.h"
#include "memory/roots.h"

namespace tolvane {

uint8_t* node_space_base = nullptr;
std::vector<NodeSegment> node_segments;
Arena node_arena;
uint32_t free_list = 0;

bool new_node_segment(uint32_t n) {
    if (n == 0 || memory_stats.node_segment_count == UINT16_MAX || fault_space_closed(FaultKind::Node)) return false;
    if (!arena_reserve(node_arena)) return false;
    node_space_base = node_arena.base;
    const uint32_t first = node_space_end_index();
    const uint64_t end_bytes = (uint64_t{first} + n) * NODE_BYTES;
    if (end_bytes > UINT32_MAX) return false;  // references are 32 bits
    const uint32_t bytes = node_segment_bytes(n);
    if (!host_block_obtain(bytes)) return false;
    if (!arena_commit(node_arena, end_bytes)) {
        host_block_give_back(bytes);
        return false;
    }
    // Storage given back by release_memory reads as zero again, but a segment
    // is a cleared block whatever its history.
    std::memset(node_space_base + uint64_t{first} * NODE_BYTES, 0, uint64_t{n} * NODE_BYTES);
    node_segments.push_back(NodeSegment{first, n});
    memory_stats.total_bytes_allocated += bytes;
    memory_stats.total_node_count += n;
    memory_stats.free_node_count += n;
    memory_stats.node_segment_count += 1;
    return true;
}

bool add_node_segment() {
    if (!new_node_segment(node_segment_nodes())) return false;
    const NodeSegment& segment = node_segments.back();
    Node* nodes = reinterpret_cast<Node*>(node_space_base) + segment.first_index;
    for (uint32_t i = 0; i < segment.count; ++i) {
        nodes[i].type = NodeType::Free;
        nodes[i].flags = 0;
        nodes[i].second = free_list;
        free_list = node_value(&nodes[i]).bits;
    }
    return true;
}

// The halves of a pair while the allocation of its node may collect: roots
// of their own, not value-stack entries, so that whether an allocation
// collects never decides whether the value stack has room.
namespace {

Value pair_car = NIL;
Value pair_cdr = NIL;
[[maybe_unused]] const bool pair_halves_are_roots = register_host_root(&pair_car) && register_host_root(&pair_cdr);

// Unlinks the head of the free list, collecting first when the stress mode
// asks for it and collecting (and growing) when the list is empty.  Whatever
// the caller must keep is already on the value stack.
Value take_node(bool collect_first) {
    // An injected failure finds node space full of live nodes: the
    // collection runs, as for a free list run dry, and frees nothing.
    if (fault_due(FaultKind::Node)) {
        collect_garbage();
        report_abort("insufficient node space");
    }
    if (collect_first) collect_garbage();
    if (free_list == 0) collect_and_grow();
    if (free_list == 0) report_abort("insufficient node space");
    const Value v(free_list);
    free_list = node_of(v).second;
    --memory_stats.free_node_count;
    return v;
}

}  // namespace

Value new_node_slow(NodeType type, bool collect_first) {
    const Value v = take_node(collect_first);
    Node& n = node_of(v);
    n.type = type;
    n.flags = 0;
    n.cursor = 0;
    n.second = 0;
    return v;
}

Value cons_slow(Value car_value, Value cdr_value) {
    const HeldRoot held_car(pair_car, car_value);
    const HeldRoot held_cdr(pair_cdr, cdr_value);
    // cons comes here with nodes still free when the stress mode is due, or
    // when injected failures count node allocations.
    const Value v = take_node(free_list != 0 && !fault_watched(FaultKind::Node));
    Node& n = node_of(v);
    n.type = NodeType::Pair;
    n.first = pair_car.bits;
    n.second = pair_cdr.bits;
    return v;
}

}  // namespace tolvane
