// Hooks of the testing build.  The shipped program has none of them: there
// every hook below is a constant and compiles away.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tolvane {

#if TOLVANE_TESTING

struct MemoryTesting {
    // Collect (with compaction) before every stress_every-th node or vector
    // allocation.  In this mode compaction moves every surviving block and
    // fences off the storage it left, so a stale position faults at once.
    bool stress = TOLVANE_STRESS != 0;
    uint32_t stress_every = 1;
    uint32_t stress_countdown = 1;
    // Check the whole heap around every collection (heap_verifier.h).
    bool verify = true;
    // Segment sizes, smaller than the standard ones to reach limits quickly.
    uint32_t node_segment_nodes = 4000;
    uint32_t vector_segment_words = 10000;
};
extern MemoryTesting memory_testing;

// True when the stress mode wants a collection before this allocation.
inline bool stress_collection_due() {
    if (!memory_testing.stress) return false;
    if (--memory_testing.stress_countdown > 0) return false;
    memory_testing.stress_countdown = memory_testing.stress_every == 0 ? 1 : memory_testing.stress_every;
    return true;
}
inline bool stress_moves_blocks() { return memory_testing.stress; }

#else

inline constexpr bool stress_collection_due() { return false; }
inline constexpr bool stress_moves_blocks() { return false; }

#endif

}  // namespace tolvane
