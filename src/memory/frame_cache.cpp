/*
 * Keeps the stack of frame records in step with activations as they end, and remembers where outer
 * frames lie. Records are popped from the top and their frames chained into pools by size, while a
 * collection filters the records that are left. Raising the generation makes remembered slot
 * pointers fail their next lookup.
 */
#include "memory/frame_cache.h"

#if TOLVANE_TESTING
#include <cstdio>
#include <cstdlib>
#endif

namespace tolvane {

FrameRecord frame_records[MAX_FRAME_RECORDS] = {{reinterpret_cast<const Value*>(UINTPTR_MAX), 0, 0, 0}};
FrameRecord* frame_records_top = frame_records + 1;
uint32_t frame_pools[POOLED_FRAME_SLOTS];
uint64_t frame_generation = 1;
bool image_return_frames = false;
OuterFrame outer_frames[OUTER_FRAME_DEPTHS];

void give_back_continued_frames(const Value* base) {
    // With records A, B and C at one base, A and B continued, giving back C leads here to B, then
    // A. The first record's base matches no stack position, which ends the loop.
    while (frame_records_top[-1].base == base && frame_records_top[-1].continued != 0) {
        --frame_records_top;
        give_back_frame(*frame_records_top);
    }
}

// The records on top belong to activations that are over (their base lies
// under the one leaving, or a tail call replaced them): forgotten, down to
// the leaving activation's own, which is given back.
void forget_finished_frames(Value env, const Value* base) {
    for (;;) {
        const FrameRecord top = frame_records_top[-1];
        if (top.base > base) return;
        --frame_records_top;
        // The mask in recorded_frame matters: link 0x40 marked FRAME_OUTER is 0x41, which
        // release_frame's plain comparison misses.
        if (top.base == base && recorded_frame(top) == env) {
            give_back_frame(top);
            give_back_continued_frames(base);
            return;
        }
    }
}

void forget_unmarked_frames() {
#if TOLVANE_TESTING
    for (uint32_t n = 0; n < POOLED_FRAME_SLOTS; ++n) {
        for (uint32_t link = frame_pools[n]; link != 0; link = node_of(Value(link)).second) {
            if (node_of(Value(link)).flags & FLAG_MARK) {
                std::fprintf(stderr, "frame pool fault: a pooled frame of %u slots is reachable\n", n);
                std::abort();
            }
        }
    }
#endif
    empty_frame_pools();
    // Survivors slide down in order, above the first record: A, B, C with B unmarked becomes A, C.
    FrameRecord* kept = frame_records + 1;
    for (const FrameRecord* record = kept; record < frame_records_top; ++record) {
        if (node_of(recorded_frame(*record)).flags & FLAG_MARK) *kept++ = *record;
    }
    frame_records_top = kept;
    // Compaction may move blocks, so slot pointers remembered before it must stop matching.
    ++frame_generation;
}

Value* learn_outer_slot(Value env, uint32_t depth, uint32_t slot) {
#if TOLVANE_TESTING
    ++frame_cache_learned;
#endif
    const Value frame = rememberable_outer_frame(env, depth);
    if (is_nil(frame)) return variable_slot(env, depth, slot);
    OuterFrame& found = outer_frames[depth];
    found = {cdr(env).bits, frame_generation, vector_size(frame), vector_slots(frame)};
    // The entry stays even when this slot is out of range, since it can serve the frame's other
    // slots.
    return slot < found.size ? found.slots + slot : nullptr;
}

#if TOLVANE_TESTING
uint64_t frame_cache_hits[OUTER_FRAME_DEPTHS];
uint64_t frame_records_dropped_below;
uint64_t frame_cache_learned;

void check_cached_slot(const Value* cached, Value env, uint32_t depth, uint32_t slot) {
    ++frame_cache_hits[depth];
    if (cached == variable_slot(env, depth, slot)) return;
    std::fprintf(stderr, "frame cache fault: depth %u slot %u\n", depth, slot);
    std::abort();
}
#endif

}  // namespace tolvane
