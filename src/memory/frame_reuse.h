// Frames given back when their call returns.
//
// A frame that FRAME makes belongs to one activation of its code.  When
// nothing but that activation can have seen it, the frame is dead as soon as
// the activation returns or makes a tail call, and it is kept for the next
// frame of its size instead of waiting for the collector.
//
// The machine records every frame it makes together with its base: the stack
// position where the activation's arguments ended, which is where the return
// frame it will return through lies.  Everything the activation pushes (the
// return frames of its own calls included, the only stack entries that can
// hold its frame) lies below the base, so when it leaves with the stack back
// at the base and vm.env still its frame, no stack entry refers to the frame
// any more.  Whatever could let a frame be seen anywhere else (a closure or
// promise made in it, THE-ENVIRONMENT, a continuation, an error handler, a
// restart) forgets every record first: those frames are left to the
// collector.  The collector forgets the records of the frames it did not
// mark before it frees them, so a record never names a node made again for
// something else.  Forgetting is always safe; only giving back needs the
// record.
#pragma once

#include <cstdint>

#include "memory/node_space.h"
#include "memory/statistics.h"
#include "memory/value.h"
#include "memory/vector_space.h"

namespace tolvane {

struct FreshFrame {
    const Value* base;  // where its activation's arguments ended
    uint32_t link;      // the Environment node
    uint16_t slots;     // the size of its frame
    uint16_t kept;      // 1 once a frame has been made below it (keep_frame)
};

// More frames than this are left untracked (the stack cannot hold many
// more live activations).  The first record stands for no frame: its base
// lies above every stack position, so no activation ever reaches it, and
// the records need no count check.
inline constexpr uint32_t MAX_FRESH_FRAMES = 2048;
extern FreshFrame fresh_frames[MAX_FRESH_FRAMES];
extern FreshFrame* fresh_top;  // just past the last record

// Frames given back wait for the next FRAME of their size, which then only
// clears them: no node is popped and no block is bumped.  A pool is a chain
// through the parent links of its frames, which nothing else reads.  The
// pools are garbage to the collector, which empties them and frees their
// nodes like any others.
inline constexpr uint32_t POOLED_FRAME_SLOTS = 16;  // frames of fewer slots are pooled
extern uint32_t frame_pools[POOLED_FRAME_SLOTS];    // the first frame of each, or 0

// Only frames that can be pooled are recorded.
inline void note_fresh_frame(Value link, uint32_t slots, const Value* base) {
    if (slots < POOLED_FRAME_SLOTS && fresh_top < fresh_frames + MAX_FRESH_FRAMES) {
        *fresh_top++ = {base, link.bits, static_cast<uint16_t>(slots), 0};
    }
}

// Leaves every frame made so far to the collector.
inline void forget_fresh_frames() { fresh_top = fresh_frames + 1; }

// The collector's part, between marking and sweeping: forgets the frames
// that are not marked and empties the pools.
void forget_unmarked_frames();

inline void empty_frame_pools() {
    for (uint32_t& pool : frame_pools) pool = 0;
}

__attribute__((always_inline)) inline void give_back_frame(uint32_t link, uint32_t slots) {
    node_of(Value(link)).second = frame_pools[slots];
    frame_pools[slots] = link;
}

// A pooled frame of n slots, taken from its pool with the names in place and
// its parent linked, its other slots left as they were: for a caller that
// fills every one of them before anything can look.  NIL when there is none;
// otherwise `slots` is where the frame's slots are.
__attribute__((always_inline)) inline Value reuse_filled_frame(uint32_t n, Value names, const Value& parent,
                                                               Value*& slots) {
    if (n >= POOLED_FRAME_SLOTS || frame_pools[n] == 0) return NIL;
    const uint32_t link_ref = frame_pools[n];
    Node& link = node_of(Value(link_ref));
    frame_pools[n] = link.second;
    slots = reinterpret_cast<Value*>(vector_space_base + node_of(Value(link.first)).second);
    if (n > 0) slots[0] = names;
    link.second = parent.bits;
    return Value(link_ref);
}

// A pooled frame of n slots made ready as make_frame makes a new one, or NIL
// when there is none; `slots` as for reuse_filled_frame.
__attribute__((always_inline)) inline Value reuse_frame(uint32_t n, Value names, const Value& parent,
                                                        Value*& slots) {
    const Value frame = reuse_filled_frame(n, names, parent, slots);
    if (is_nil(frame)) return NIL;
    // Stores one by one: a frame has a few slots, too few for a call of memset.
    static_assert(POOLED_FRAME_SLOTS == 16, "one case per pooled size");
    switch (n) {
#define TOLVANE_CLEAR_SLOT(i) \
    case i + 1:               \
        slots[i] = NIL;       \
        [[fallthrough]];
        TOLVANE_CLEAR_SLOT(14) TOLVANE_CLEAR_SLOT(13) TOLVANE_CLEAR_SLOT(12) TOLVANE_CLEAR_SLOT(11)
        TOLVANE_CLEAR_SLOT(10) TOLVANE_CLEAR_SLOT(9) TOLVANE_CLEAR_SLOT(8) TOLVANE_CLEAR_SLOT(7)
        TOLVANE_CLEAR_SLOT(6) TOLVANE_CLEAR_SLOT(5) TOLVANE_CLEAR_SLOT(4) TOLVANE_CLEAR_SLOT(3)
        TOLVANE_CLEAR_SLOT(2) TOLVANE_CLEAR_SLOT(1)
#undef TOLVANE_CLEAR_SLOT
    default: break;
    }
    return frame;
}

__attribute__((always_inline)) inline Value reuse_frame(uint32_t n, Value names, const Value& parent) {
    Value* slots;
    return reuse_frame(n, names, parent, slots);
}

// Counts the times the frames outer to a running one may have changed: a
// collection may have moved or freed them, or a frame that had frames made
// below it was given back and may be taken again below another parent.
// What the interpreter remembers of outer frames holds within a generation.
extern uint64_t frame_generation;

// release_frame's long way, past records of activations that are over.
void forget_finished_frames(Value env, const Value* base);
// After the frame of the activation whose return frame lies at `base` was
// given back: gives back the kept frames of that activation under it, if
// any (release_frame looks first, to spare the call).
void give_back_kept_frames(const Value* base);

// The activation whose return frame lies at `base` leaves with `env` as its
// environment: gives its frame back when it is the one recorded for that
// activation, with the kept frames it was made below in the same
// activation, and forgets the records of activations that are over.
__attribute__((always_inline)) inline void release_frame(Value env, const Value* base) {
    const FreshFrame& top = fresh_top[-1];
    if (top.base > base) return;  // an activation that is still running, or no record
    if (top.base == base && top.link == env.bits) {
        --fresh_top;
        give_back_frame(top.link, top.slots);
        if (fresh_top[-1].base == base && fresh_top[-1].kept != 0) give_back_kept_frames(base);
        return;
    }
    forget_finished_frames(env, base);
}

// The activation whose return frame lies at `base` runs code that makes a
// frame below its environment `env` (a LET): the frame made lives on in
// that one, so it is kept, and given back only when an activation at the
// same base leaves, that one's frame given back first (release_frame): by
// then the frames made below it are over too.
__attribute__((always_inline)) inline void keep_frame(Value env, const Value* base) {
    FreshFrame& top = fresh_top[-1];
    if (top.base == base && top.link == env.bits) top.kept = 1;
}

}  // namespace tolvane
