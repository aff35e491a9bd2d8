#include "memory/frame_reuse.h"

namespace tolvane {

FreshFrame fresh_frames[MAX_FRESH_FRAMES];
uint32_t fresh_frame_count = 0;
FramePool frame_pools[POOLED_FRAME_SLOTS];

// The records on top belong to activations that are over (their base lies
// under the one leaving, or a tail call replaced them): forgotten, down to
// the leaving activation's own, which is given back.
void forget_finished_frames(Value env, const Value* base) {
    while (fresh_frame_count > 0) {
        const FreshFrame top = fresh_frames[fresh_frame_count - 1];
        if (top.base > base) return;
        --fresh_frame_count;
        if (top.base == base && top.link == env.bits) {
            give_back_frame(env);
            return;
        }
    }
}

void forget_unmarked_frames() {
    empty_frame_pools();
    uint32_t kept = 0;
    for (uint32_t i = 0; i < fresh_frame_count; ++i) {
        if (node_of(Value(fresh_frames[i].link)).flags & FLAG_MARK) fresh_frames[kept++] = fresh_frames[i];
    }
    fresh_frame_count = kept;
}

}  // namespace tolvane
