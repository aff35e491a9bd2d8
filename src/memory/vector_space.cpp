#include "memory/vector_space.h"

#include <algorithm>

#include "core/errors.h"
#include "core/registers.h"
#include "memory/collector.h"
#include "memory/constructors.h"
#include "memory/node_space.h"
#include "memory/roots.h"

namespace tolvane {

uint8_t* vector_space_base = nullptr;
std::vector<VectorSegment> vector_segments;
Arena vector_arena;
int current_vector_segment = -1;
uint32_t vector_free = 0;
uint32_t vector_top = 0;

namespace {

// Where the next segment's storage starts in the arena.
size_t vector_arena_next = 0;

constexpr size_t REGION_ALIGNMENT = 4096;

// Reserves a region of the arena for w words.  In the stress mode regions
// are page-aligned, so that the one a segment has moved away from can be
// fenced off whole.  The first region starts one word in, so no block's
// header is at offset 0 and no `data` is 0.
bool reserve_region(uint32_t words, uint32_t& start) {
    size_t at = vector_arena_next == 0 ? 4 : vector_arena_next;
    if (stress_moves_blocks()) at = (at + REGION_ALIGNMENT - 1) / REGION_ALIGNMENT * REGION_ALIGNMENT;
    size_t end = at + size_t{4} * words;
    if (stress_moves_blocks()) end = (end + REGION_ALIGNMENT - 1) / REGION_ALIGNMENT * REGION_ALIGNMENT;
    if (end > UINT32_MAX) return false;
    if (!arena_commit(vector_arena, end)) return false;
    std::memset(vector_arena.base + at, 0, end - at);
    start = static_cast<uint32_t>(at);
    vector_arena_next = end;
    return true;
}

// The bytes of the block whose owner is n: the header word and the slots.
inline uint32_t block_bytes(const Node& n) { return 4 + 4 * slot_words(n.type, static_cast<uint16_t>(n.first)); }

}  // namespace

void reset_vector_arena() { vector_arena_next = 0; }

void write_back_vector_free() {
    if (current_vector_segment >= 0) vector_segments[current_vector_segment].free = vector_free;
}

void make_vector_segment_current(int i) {
    write_back_vector_free();
    current_vector_segment = i;
    if (i < 0) {
        vector_free = vector_top = 0;
    } else {
        vector_free = vector_segments[i].free;
        vector_top = vector_segments[i].end;
    }
}

bool add_vector_segment(uint32_t words) {
    if (words == 0 || words > MAX_SEGMENT_WORDS) return false;
    if (memory_stats.vector_segment_count == UINT16_MAX || fault_space_closed(FaultKind::Vector)) return false;
    if (!arena_reserve(vector_arena)) return false;
    vector_space_base = vector_arena.base;
    const uint32_t bytes = vector_segment_bytes(words);
    if (!host_block_obtain(bytes)) return false;
    VectorSegment segment{};
    if (!reserve_region(words, segment.start) ||
        (stress_moves_blocks() && !reserve_region(words, segment.twin))) {
        host_block_give_back(bytes);
        return false;
    }
    segment.free = segment.start;
    segment.end = segment.start + 4 * words;
    vector_segments.push_back(segment);
    memory_stats.total_bytes_allocated += bytes;
    memory_stats.vector_segment_count += 1;
    make_vector_segment_current(static_cast<int>(vector_segments.size()) - 1);
    return true;
}

bool find_vector_room(uint32_t words) {
    write_back_vector_free();
    for (int i = static_cast<int>(vector_segments.size()) - 1; i >= 0; --i) {
        if (i == current_vector_segment) continue;
        const VectorSegment& s = vector_segments[i];
        if (uint64_t{s.free} + 4 * uint64_t{words} <= s.end) {
            make_vector_segment_current(i);
            return true;
        }
    }
    return false;
}

// New segments are made until the room left in all segments is what
// vector_room_wanted asks for the work of a collection, which walks every
// node and every live block.  Room that stayed a fixed size while the heap
// grew would have a large heap collected every few thousand frames, each
// collection walking all of it.
void grow_vector_space(uint32_t words) {
    write_back_vector_free();
    uint64_t work = memory_stats.total_node_count;
    uint64_t free_words = 0;
    for (const VectorSegment& s : vector_segments) {
        work += (s.free - s.start) / 4;
        free_words += (s.end - s.free) / 4;
    }
    // The first segment has the size a block of w words asks for anyway;
    // the rest are as large as the room still missing, up to the limit.
    const uint64_t room = vector_room_wanted(work);
    uint64_t size = std::max(words, vector_segment_words());
    while (free_words < room) {
        if (!add_vector_segment(static_cast<uint32_t>(size))) break;
        free_words += size;
        size = std::min<uint64_t>(std::max<uint64_t>(vector_segment_words(), room - free_words), MAX_SEGMENT_WORDS);
    }
}

// Node space grows after the collection as well, so that the next
// collection is not due the sooner for it.
bool collect_for_vector(uint32_t words) {
    collect_garbage();
    grow_node_space(false);
    grow_vector_space(words);
    if (current_vector_segment >= 0 && uint64_t{vector_free} + 4 * uint64_t{words} <= vector_top) return true;
    if (find_vector_room(words)) return true;
    return add_vector_segment(std::max(words, vector_segment_words()));
}

namespace {

// Slides the marked blocks of a segment down over the dead ones, keeping
// their order.  The blocks below the first dead one stay where they are and
// are only stepped over.  Above it, each run of live blocks moves with one
// copy once the dead block after it (or the segment's end) is found; until
// then its words are untouched, so its headers can still be read in place.
// In the stress mode every block moves to the segment's twin region instead
// and the region they left is fenced off.
void compact_vector_segment(VectorSegment& segment) {
    const uint32_t words = (segment.end - segment.start) / 4;
    // A segment made before the stress mode was turned on gets its twin now.
    const bool move_all = stress_moves_blocks() && (segment.twin != 0 || reserve_region(words, segment.twin));
    if (move_all) arena_protect(vector_arena, segment.twin, segment.twin + 4 * words, true);
    uint8_t* const base = vector_space_base;
    const auto owner_at = [base](uint32_t position) -> Node& {
        return node_of(*reinterpret_cast<const Value*>(base + position));
    };
    const uint32_t free = segment.free;
    uint32_t source = segment.start;
    if (!move_all) {
        while (source < free) {
            const Node& n = owner_at(source);
            if ((n.flags & FLAG_MARK) == 0) break;
            source += block_bytes(n);
        }
    }
    uint32_t destination = move_all ? segment.twin : source;
    while (source < free) {
        // Dead blocks: only stepped over.
        while (source < free && (owner_at(source).flags & FLAG_MARK) == 0) source += block_bytes(owner_at(source));
        // A run of live blocks: each owner learns where its block goes.
        const uint32_t run = source;
        const uint32_t shift = source - destination;
        while (source < free) {
            Node& n = owner_at(source);
            if ((n.flags & FLAG_MARK) == 0) break;
            n.second = source + 4 - shift;
            source += block_bytes(n);
        }
        if (source != run) std::memmove(base + destination, base + run, source - run);
        destination += source - run;
    }
    if (move_all) {
        arena_protect(vector_arena, segment.start, segment.start + 4 * words, false);
        std::swap(segment.start, segment.twin);
        segment.end = segment.start + 4 * words;
    }
    segment.free = destination;
}

}  // namespace

void compact_vector_space() {
    write_back_vector_free();
    for (int i = static_cast<int>(vector_segments.size()) - 1; i >= 0; --i) {
        compact_vector_segment(vector_segments[i]);
    }
    current_vector_segment = -1;
    make_vector_segment_current(static_cast<int>(vector_segments.size()) - 1);
}

namespace {
Value vector_node_made = NIL;
[[maybe_unused]] const bool vector_node_made_is_root = register_host_root(&vector_node_made);
}  // namespace

Value new_vector_node(NodeType type, uint32_t size, Value fill) {
    if (size > max_vector_size(type)) {
        report_error_value(type == NodeType::String ? "string too large" : "vector too large",
                           make_fixnum(static_cast<int32_t>(size)));
    }
    const Value v = new_node(type);
    node_of(v).first = size;
    node_of(v).second = 0;
    // Kept while its block is found, in a root of its own (as a pair's
    // halves are).
    const HeldRoot held(vector_node_made, v);
    const uint32_t words = 1 + slot_words(type, size);
    if (stress_collection_due()) collect_garbage();
    // An injected failure finds vector space full of live blocks.
    if (fault_due(FaultKind::Vector)) {
        collect_garbage();
        report_abort("insufficient vector space");
    }
    if (uint64_t{vector_free} + 4 * uint64_t{words} > vector_top && !find_vector_room(words) &&
        !collect_for_vector(words)) {
        report_abort("insufficient vector space");
    }
    const uint32_t at = bump_vector_space(words);
    Value* block = reinterpret_cast<Value*>(vector_space_base + at);
    block[0] = v;
    fill_slots(block + 1, words - 1, type == NodeType::String ? NIL : fill);
    node_of(v).second = at + 4;
    return v;
}

}  // namespace tolvane
