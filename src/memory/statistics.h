// The memory statistics that GC reports.  They count what the design's host
// blocks would take (6 + 10 n bytes for a node segment of n nodes, 12 + 4 w for
// a vector segment of w words, 4 N for a value stack of N entries), whatever
// the host layout really is, so the figures are the same on every host.
#pragma once

#include <cstdint>

namespace tolvane {

struct MemoryStatistics {
    uint32_t total_bytes_allocated = 0;
    uint32_t collection_count = 0;
    uint16_t node_segment_count = 0;
    uint32_t total_node_count = 0;
    uint32_t free_node_count = 0;
    uint16_t vector_segment_count = 0;
};

extern MemoryStatistics memory_stats;

constexpr uint32_t node_segment_bytes(uint32_t nodes) { return 6 + 10 * nodes; }
constexpr uint32_t vector_segment_bytes(uint32_t words) { return 12 + 4 * words; }
constexpr uint32_t value_stack_bytes(uint32_t entries) { return 4 * entries; }

}  // namespace tolvane
