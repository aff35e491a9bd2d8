#include "memory/frame_reuse.h"

namespace tolvane {

FreshFrame fresh_frames[MAX_FRESH_FRAMES] = {{reinterpret_cast<const Value*>(UINTPTR_MAX), 0, 0, 0}};
FreshFrame* fresh_top = fresh_frames + 1;
uint32_t frame_pools[POOLED_FRAME_SLOTS];
uint64_t frame_generation = 1;

void give_back_kept_frames(const Value* base) {
    if (fresh_top[-1].base != base || fresh_top[-1].kept == 0) return;
    do {
        --fresh_top;
        give_back_frame(fresh_top->link, fresh_top->slots);
    } while (fresh_top[-1].base == base && fresh_top[-1].kept != 0);
    ++frame_generation;
}

// The records on top belong to activations that are over (their base lies
// under the one leaving, or a tail call replaced them): forgotten, down to
// the leaving activation's own, which is given back.
void forget_finished_frames(Value env, const Value* base) {
    for (;;) {
        const FreshFrame top = fresh_top[-1];
        if (top.base > base) return;
        --fresh_top;
        if (top.base == base && top.link == env.bits) {
            give_back_frame(top.link, top.slots);
            give_back_kept_frames(base);
            return;
        }
    }
}

void forget_unmarked_frames() {
    empty_frame_pools();
    FreshFrame* kept = fresh_frames + 1;
    for (const FreshFrame* record = kept; record < fresh_top; ++record) {
        if (node_of(Value(record->link)).flags & FLAG_MARK) *kept++ = *record;
    }
    fresh_top = kept;
}

}  // namespace tolvane
