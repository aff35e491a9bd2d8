#include "memory/frame_reuse.h"

namespace tolvane {

FreshFrame fresh_frames[MAX_FRESH_FRAMES];
uint32_t fresh_frame_count = 0;
FramePool frame_pools[POOLED_FRAME_SLOTS];

void forget_unmarked_frames() {
    empty_frame_pools();
    uint32_t kept = 0;
    for (uint32_t i = 0; i < fresh_frame_count; ++i) {
        if (node_of(Value(fresh_frames[i].link)).flags & FLAG_MARK) fresh_frames[kept++] = fresh_frames[i];
    }
    fresh_frame_count = kept;
}

}  // namespace tolvane
