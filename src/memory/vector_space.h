// Vector space: the variable-size blocks of vector-like nodes, in segments of
// at least VECTOR_SEGMENT_WORDS words.  A block is a header word holding the
// owning node's reference, then the node's slots; the node's `data` is the
// arena offset of its first slot.  Blocks are reclaimed only by compaction,
// which slides the surviving blocks of each segment down in order.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "memory/host_memory.h"
#include "memory/memory_testing.h"
#include "memory/node_space.h"
#include "memory/statistics.h"
#include "memory/value.h"

namespace tolvane {

inline constexpr uint32_t VECTOR_SEGMENT_WORDS = 10000;
// One block must fit a segment that is one host block below 64 KB.
inline constexpr uint32_t MAX_SEGMENT_WORDS = 16380;
inline constexpr uint32_t MAX_VECTOR_SLOTS = MAX_SEGMENT_WORDS - 1;  // 16379
inline constexpr uint32_t MAX_STRING_BYTES = 4 * MAX_VECTOR_SLOTS;   // 65516
// The free words a collection leaves in vector space, for the work it did:
// every node and every live word walked.  Half that work for a large heap
// (a word is a third of a node's memory, and frames take both), and as much
// again as the work on top, up to SMALL_HEAP words, so that a small heap is
// collected less often.
inline uint64_t vector_room_wanted(uint64_t work) { return work / 2 + std::min(work, SMALL_HEAP); }

// Positions are byte offsets in the vector arena.
struct VectorSegment {
    uint32_t start;  // first word
    uint32_t free;   // first free word (valid unless the segment is current)
    uint32_t end;    // just past the last word
    uint32_t twin;   // testing build's stress mode: the region compaction moves to
};

// In order of allocation; the design's list (newest first) is this backwards.
extern std::vector<VectorSegment> vector_segments;
extern Arena vector_arena;
// Index in vector_segments of the current segment, -1 when there is none.
extern int current_vector_segment;
// The current segment's free and end positions.
extern uint32_t vector_free;
extern uint32_t vector_top;

inline uint32_t vector_segment_words() {
#if TOLVANE_TESTING
    return memory_testing.vector_segment_words;
#else
    return VECTOR_SEGMENT_WORDS;
#endif
}

// Forgets every region of the arena (release_memory has given it back).
void reset_vector_arena();

// Writes the cached free position back into the current segment.
void write_back_vector_free();
// Makes segment i current.
void make_vector_segment_current(int i);

// Obtains a segment of w words and makes it current; false when refused.
bool add_vector_segment(uint32_t words);
// Makes current the first other segment, newest first, with room for w words.
bool find_vector_room(uint32_t words);
// After a collection: adds segments until the room left is what
// vector_room_wanted asks for a collection's work; the first has the size a
// block of w words gets (at least VECTOR_SEGMENT_WORDS), the others up to
// MAX_SEGMENT_WORDS.
void grow_vector_space(uint32_t words);
// Collects, grows node and vector space, then finds or adds room for w words.
bool collect_for_vector(uint32_t words);

// Slides the surviving blocks of every segment down; the newest segment
// becomes current.  Run by the collector between marking and sweeping.
void compact_vector_space();

// Takes w words at vector_free, which the caller made sure are there.
inline uint32_t bump_vector_space(uint32_t words) {
    const uint32_t at = vector_free;
    vector_free += 4 * words;
    return at;
}

// The largest `size` a node of this type may have.
inline uint32_t max_vector_size(NodeType type) {
    return type == NodeType::String ? MAX_STRING_BYTES : MAX_VECTOR_SLOTS;
}

// A vector-like node of the given size (bytes for a String, slots otherwise)
// whose slots all hold `fill` (a value its caller keeps alive; a String's
// words are cleared).  The node is protected on the value stack while its
// block is found.  A size that no block can hold is an error.
Value new_vector_node(NodeType type, uint32_t size, Value fill = NIL);

}  // namespace tolvane
